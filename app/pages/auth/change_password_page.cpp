#include "pages/auth/change_password_page.h"

#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "services/auth/auth_service.h"
#include "style/sefta_theme.h"
#include "core/sefta_error.h"
#include "style/sefta_icons.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_text_field.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

ChangePasswordPage::ChangePasswordPage(std::function<void()> changed, ChangeAction change, QWidget *parent)
    : QWidget(parent), m_changed(std::move(changed)), m_change(std::move(change))
{
    setObjectName(QStringLiteral("ChangePasswordPage"));
    setLayoutDirection(Qt::RightToLeft);
    setAutoFillBackground(true);
    if (!m_change)
        m_change = [](QString password) -> QCoro::Task<> { co_await AuthService::changePassword(password); };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new SeftaAppBar(title, this);
    bar->setAutomaticBackButton(false);
    outer->addWidget(bar);

    // The form, at most 560 px wide in the middle, scrolls in a window too low for it.
    auto *scroll = seftaVerticalScroll(this);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *body = new QWidget(content);
    body->setMaximumWidth(560);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto *introLabel = new QLabel(intro, body);
    introLabel->setWordWrap(true);
    introLabel->setFont(SeftaTheme::font(SeftaTextSize::title));
    column->addWidget(introLabel);
    m_new = new SeftaTextField(newLabel, SeftaTextField::Kind::Password, body);
    column->addWidget(m_new);
    m_repeat = new SeftaTextField(repeatLabel, SeftaTextField::Kind::Password, body);
    column->addWidget(m_repeat);
    m_error = new QLabel(body);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    QPalette pal = m_error->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(SeftaTone::red47));
    m_error->setPalette(pal);
    m_error->hide();
    column->addWidget(m_error);
    m_save = new QPushButton(SeftaIcons::icon(SeftaIcon::Save, QColor::fromRgba(SeftaTone::white)), saveText, body);
    m_save->setProperty("seftaVariant", QStringLiteral("filled"));
    m_save->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_save);
    column->addStretch(1);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(body, 100);
    row->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    connect(m_save, &QPushButton::clicked, this, [this]() { save(); });
    connect(m_new->input(), &QLineEdit::returnPressed, m_repeat->input(), qOverload<>(&QWidget::setFocus));
    connect(m_repeat->input(), &QLineEdit::returnPressed, this, [this]() { save(); });
}

QString ChangePasswordPage::validationError(const QString &password, const QString &repeat)
{
    const QString trimmed = password.trimmed();
    if (trimmed.size() < minimumLength)
        return tooShort;
    if (repeat.trimmed() != trimmed)
        return mismatch;
    return {};
}

QString ChangePasswordPage::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void ChangePasswordPage::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QCoro::Task<> ChangePasswordPage::save()
{
    if (m_saving)
        co_return;
    const QString error = validationError(m_new->text(), m_repeat->text());
    if (!error.isEmpty()) {
        setError(error);
        co_return;
    }
    setError({});
    m_saving = true;
    m_save->setEnabled(false);
    QPointer<ChangePasswordPage> self(this);
    const ChangeAction change = m_change;
    const QString password = m_new->text().trimmed();
    bool ok = true;
    QString failure;
    try {
        co_await change(password);
    } catch (...) {
        ok = false;
        failure = seftaErrorMessage(std::current_exception());
        qDebug().noquote() << "Password change error: " + failure;
    }
    if (!self)
        co_return;
    self->m_saving = false;
    self->m_save->setEnabled(true);
    if (!ok) {
        self->setError(failedPrefix + failure);
        co_return;
    }
    if (self->m_changed)
        self->m_changed();
}

#include "moc_change_password_page.cpp"
