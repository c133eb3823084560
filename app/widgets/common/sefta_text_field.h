#pragma once

#include "core/sefta_export.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

// A form field of the theme: the label at the start edge above a filled white input. A password field masks every
// character with "•" and has an eye button at its end that shows and hides the text.
class SEFTA_APP_EXPORT SeftaTextField : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Text, Password };
    static inline const QString showPasswordTip = QStringLiteral("إظهار كلمة المرور");
    static inline const QString hidePasswordTip = QStringLiteral("إخفاء كلمة المرور");
    // Longest texts a field takes (typing or pasting more stops there): an e-mail address is at most 254 characters;
    // a password at most 72 bytes reach the server, 128 characters leave room for any letters.
    static constexpr int maxTextLength = 254;
    static constexpr int maxPasswordLength = 128;

    SeftaTextField(const QString &label, Kind kind = Kind::Text, QWidget *parent = nullptr);

    QLineEdit *input() const { return m_input; }
    QLabel *label() const { return m_label; }
    // None for plain text fields.
    QToolButton *eyeButton() const { return m_eye; }
    QString text() const;
    void setText(const QString &text);
    bool isTextHidden() const { return m_hidden; }
    void setTextHidden(bool hidden);

private:
    QLabel *m_label = nullptr;
    QLineEdit *m_input = nullptr;
    QToolButton *m_eye = nullptr;
    bool m_hidden = false;
};
