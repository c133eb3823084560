/*
 * Shows a searchable list of students and hands back the one the user picks. The caller's loader
 * fills m_students, and each change of the search text filters that list into m_shown without
 * loading again. One refresh() decides from m_loading, m_failed and the matches which page of the
 * stack is visible. The coroutine at the end puts the dialog in a modal, starts the load after the
 * modal is opened, and turns the modal's result into an optional student map.
 */
#include "widgets/students/student_search_dialog.h"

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
    : QWidget(parent), m_loader(std::move(load))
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

    m_field = new QLineEdit;
    m_field->setPlaceholderText(StudentSearch::fieldHint());
    m_field->setClearButtonEnabled(true);
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    layout->addWidget(m_field);

    // The pages are addressed by position in refresh(): 0 is the busy bar, 1 the message with the
    // retry button, 2 the list. Adding them in another order would show the wrong page.
    m_stack = new QStackedWidget;
    auto *busy = new QProgressBar;
    // An empty range makes the bar run without showing a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    m_stack->addWidget(busy);
    auto *message = new QWidget;
    auto *messageLayout = new QVBoxLayout(message);
    m_stateText = new QLabel;
    m_stateText->setAlignment(Qt::AlignCenter);
    m_stateText->setWordWrap(true);
    m_retry = new QPushButton(StudentSearch::retryLabel());
    connect(m_retry, &QPushButton::clicked, this, &StudentSearchDialog::startLoad);
    messageLayout->addStretch();
    messageLayout->addWidget(m_stateText);
    messageLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    messageLayout->addStretch();
    m_stack->addWidget(message);
    m_list = new QListWidget;
    m_list->setIconSize(QSize(22, 22));
    m_list->setWordWrap(true);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The row number is the index into m_shown, so the list and m_shown must be filled
        // together and in the same order.
        const int row = m_list->row(item);
        if (row >= 0 && row < m_shown.size())
            emit chosen(m_shown.at(row));
    });
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);
    m_field->setFocus();
}

void StudentSearchDialog::startLoad()
{
    // A second call while a load is running is dropped, so two loads cannot race to set
    // m_students.
    if (m_loading)
        return;
    loadStudents();
}

QCoro::Task<> StudentSearchDialog::loadStudents()
{
    // The dialog may be closed and deleted while the loader is awaited; the guarded pointer lets
    // the coroutine notice this before it touches a member.
    QPointer<StudentSearchDialog> self(this);
    m_loading = true;
    m_failed = false;
    refresh();
    QList<QJsonObject> students;
    bool failed = false;
    try {
        students = co_await m_loader();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    m_loading = false;
    m_failed = failed;
    // A failed load leaves the earlier students in place, but refresh() shows the failure page
    // until a retry succeeds.
    if (!failed)
        m_students = students;
    refresh();
}

void StudentSearchDialog::refresh()
{
    // Text typed during the load is not lost: the field is read again when the load ends and
    // refreshes.
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (m_failed) {
        m_stateText->setText(StudentSearch::loadFailed());
        m_retry->show();
        m_stack->setCurrentIndex(1);
        return;
    }
    m_shown = StudentSearch::matches(m_students, m_field->text());
    m_list->clear();
    if (m_shown.isEmpty()) {
        m_stateText->setText(StudentSearch::noMatch());
        // A search without matches shares the message page with a failed load, but there is
        // nothing to retry.
        m_retry->hide();
        m_stack->setCurrentIndex(1);
        return;
    }
    const QIcon person = SeftaIcons::icon(SeftaIcon::Person, SeftaTheme::info());
    for (const QJsonObject &s : std::as_const(m_shown)) {
        const QString sub = StudentSearch::subtitle(s);
        auto *item = new QListWidgetItem(person, sub.isEmpty() ? StudentSearch::displayName(s)
                                                               : StudentSearch::displayName(s) + QLatin1Char('\n') + sub);
        m_list->addItem(item);
    }
    m_stack->setCurrentIndex(2);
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
    // An invalid variant means that no student was chosen, which the caller receives as an empty
    // optional.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.value<QJsonObject>();
}

QCoro::Task<std::optional<QJsonObject>> showSeftaStudentSearch(QWidget *context, StudentSearchLoader load)
{
    co_return co_await showOstrelStudentSearch(context, std::move(load));
}

#include "moc_student_search_dialog.cpp"
