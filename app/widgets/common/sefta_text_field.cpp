#include "widgets/common/sefta_text_field.h"

#include "style/sefta_theme.h"
#include "style/sefta_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

SeftaTextField::SeftaTextField(const QString &label, Kind kind, QWidget *parent) : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_label = new QLabel(label, this);
    m_label->setFont(SeftaTheme::font(14, QFont::DemiBold));
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(SeftaTheme::fieldLabel));
    m_label->setPalette(pal);
    column->addWidget(m_label);
    m_input = new QLineEdit(this);
    m_input->setFont(SeftaTheme::font(16));
    m_input->setMaxLength(kind == Kind::Password ? maxPasswordLength : maxTextLength);
    m_label->setBuddy(m_input);
    column->addWidget(m_input);
    if (kind == Kind::Password) {
        m_eye = new QToolButton(m_input);
        m_eye->setCursor(Qt::PointingHandCursor);
        m_eye->setAutoRaise(true);
        m_eye->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        m_eye->setIconSize(QSize(20, 20));
        auto *inner = new QHBoxLayout(m_input);
        inner->setContentsMargins(10, 0, 10, 0);
        inner->addStretch(1);
        inner->addWidget(m_eye);
        // Room for the eye button at the end edge (the left in right-to-left pages).
        m_input->setTextMargins(34, 0, 0, 0);
        connect(m_eye, &QToolButton::clicked, this, [this]() { setTextHidden(!m_hidden); });
        setTextHidden(true);
    }
}

QString SeftaTextField::text() const
{
    return m_input->text();
}

void SeftaTextField::setText(const QString &text)
{
    m_input->setText(text);
}

void SeftaTextField::setTextHidden(bool hidden)
{
    m_hidden = hidden;
    m_input->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    if (m_eye) {
        m_eye->setToolTip(hidden ? showPasswordTip : hidePasswordTip);
        m_eye->setIcon(SeftaIcons::icon(hidden ? SeftaIcon::Visibility : SeftaIcon::VisibilityOff,
                                        QColor::fromRgba(SeftaTheme::fieldLabel)));
    }
}

#include "moc_sefta_text_field.cpp"
