#pragma once

#include "core/sefta_export.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The white rounded card of a dialog: a title, a body and a row of buttons at its end edge. The body scrolls when the
// window is too low for the whole card; the title and the buttons stay in view.
class SEFTA_APP_EXPORT SeftaDialogCard : public QWidget
{
    Q_OBJECT
public:
    explicit SeftaDialogCard(const QString &title, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QVBoxLayout *body() const { return m_body; }
    // Adds a paragraph of plain text to the body (16 px, wrapped); nothing for an empty text.
    QLabel *addText(const QString &text);
    // Adds a button to the row ("filled", "outlined" or "text").
    QPushButton *addButton(const QString &text, const QString &variant);

    // Shows a refusal where it is seen: the error line moves to just under the field it is about (when one is given,
    // and the field gets the focus), and is scrolled into view. An error line named "error" that a dialog shows by
    // itself is scrolled into view as well.
    void showError(QLabel *error, const QString &text, QWidget *field = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QVBoxLayout *m_body = nullptr;
    QHBoxLayout *m_buttons = nullptr;
};
