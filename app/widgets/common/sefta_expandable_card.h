#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"

#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

// A white card that opens and closes under its header (an icon, a bold title, a muted subtitle and a chevron);
// tapping the header toggles the rows below it.
class SEFTA_APP_EXPORT SeftaExpandableCard : public QWidget
{
    Q_OBJECT
public:
    SeftaExpandableCard(SeftaIcon icon, const QString &title, const QString &subtitle, bool open, QWidget *parent = nullptr);

    // Where the card's rows go (shown while open).
    QVBoxLayout *rows() const { return m_rows; }
    QToolButton *header() const { return m_header; }
    QString title() const;
    bool isOpen() const;
    void setOpen(bool open);

private:
    void sync();

    QToolButton *m_header = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_chevron = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_rows = nullptr;
};
