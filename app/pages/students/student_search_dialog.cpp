#include "pages/students/student_search_dialog.h"

#include "services/students/student_search.h"
#include "shell/sefta_modal.h"
#include "core/sefta_error.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

StudentSearchDialog::StudentSearchDialog(StudentSearchLoader load, QWidget *parent)
    : QWidget(parent), _loader(std::move(load))
{
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("studentSearchDialog"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto *top = new QHBoxLayout;
    auto *title = new QLabel(StudentSearch::title());
    QFont f = title->font();
    f.setPointSizeF(18);
    f.setBold(true);
    title->setFont(f);
    auto *close = new QToolButton;
    close->setIcon(SeftaIcons::icon(SeftaIcon::Close, SeftaTheme::colorScheme().onSurfaceVariant));
    close->setToolTip(StudentSearch::closeTooltip());
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QToolButton::clicked, this, &StudentSearchDialog::closeRequested);
    top->addWidget(title, 1);
    top->addWidget(close);
    layout->addLayout(top);

    _field = new QLineEdit;
    _field->setPlaceholderText(StudentSearch::fieldHint());
    _field->setClearButtonEnabled(true);
    connect(_field, &QLineEdit::textChanged, this, [this] { _refresh(); });
    layout->addWidget(_field);

    _stack = new QStackedWidget;
    auto *busy = new QProgressBar;
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    _stack->addWidget(busy);
    auto *message = new QWidget;
    auto *messageLayout = new QVBoxLayout(message);
    _stateText = new QLabel;
    _stateText->setAlignment(Qt::AlignCenter);
    _stateText->setWordWrap(true);
    _retry = new QPushButton(StudentSearch::retryLabel());
    connect(_retry, &QPushButton::clicked, this, &StudentSearchDialog::startLoad);
    messageLayout->addStretch();
    messageLayout->addWidget(_stateText);
    messageLayout->addWidget(_retry, 0, Qt::AlignHCenter);
    messageLayout->addStretch();
    _stack->addWidget(message);
    _list = new QListWidget;
    _list->setIconSize(QSize(22, 22));
    _list->setWordWrap(true);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = _list->row(item);
        if (row >= 0 && row < _shown.size())
            emit chosen(_shown.at(row));
    });
    _stack->addWidget(_list);
    layout->addWidget(_stack, 1);
    _field->setFocus();
}

void StudentSearchDialog::startLoad()
{
    if (_loading)
        return;
    _load();
}

QCoro::Task<> StudentSearchDialog::_load()
{
    QPointer<StudentSearchDialog> self(this);
    _loading = true;
    _failed = false;
    _refresh();
    QList<QJsonObject> students;
    bool failed = false;
    try {
        students = co_await _loader();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    _loading = false;
    _failed = failed;
    if (!failed)
        _students = students;
    _refresh();
}

void StudentSearchDialog::_refresh()
{
    if (_loading) {
        _stack->setCurrentIndex(0);
        return;
    }
    if (_failed) {
        _stateText->setText(StudentSearch::loadFailed());
        _retry->show();
        _stack->setCurrentIndex(1);
        return;
    }
    _shown = StudentSearch::matches(_students, _field->text());
    _list->clear();
    if (_shown.isEmpty()) {
        _stateText->setText(StudentSearch::noMatch());
        _retry->hide();
        _stack->setCurrentIndex(1);
        return;
    }
    const QIcon person = SeftaIcons::icon(SeftaIcon::Person, SeftaTheme::info());
    for (const QJsonObject &s : std::as_const(_shown)) {
        const QString sub = StudentSearch::subtitle(s);
        auto *item = new QListWidgetItem(person, sub.isEmpty() ? StudentSearch::displayName(s)
                                                               : StudentSearch::displayName(s) + QLatin1Char('\n') + sub);
        _list->addItem(item);
    }
    _stack->setCurrentIndex(2);
}

void StudentSearchDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 24, 24);
    p.fillPath(card, SeftaTheme::colorScheme().surface);
}

QCoro::Task<std::optional<QJsonObject>> showOstrelStudentSearch(QWidget *context, StudentSearchLoader load)
{
    auto *dialog = new StudentSearchDialog(std::move(load));
    auto *modal = new SeftaModal(dialog, SeftaModal::Placement::Center);
    modal->setMaximumContentWidth(560);
    QObject::connect(dialog, &StudentSearchDialog::chosen, modal,
                     [modal](const QJsonObject &student) { modal->done(QVariant::fromValue(student)); });
    QObject::connect(dialog, &StudentSearchDialog::closeRequested, modal, [modal] { modal->done(); });
    SeftaModal::open(context, modal);
    dialog->startLoad();
    const QVariant result = co_await modal->waitForResult();
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.value<QJsonObject>();
}

QCoro::Task<std::optional<QJsonObject>> showSeftaStudentSearch(QWidget *context, StudentSearchLoader load)
{
    co_return co_await showOstrelStudentSearch(context, std::move(load));
}
