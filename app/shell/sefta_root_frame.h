#pragma once

#include "core/sefta_export.h"

#include <QWidget>

// The frame around everything the program shows: a backdrop filling the window and, centred on it, the content at
// most 1440 logical pixels wide (full height) on the page colour, with a soft shadow at its sides when the window is
// wider. Right to left inside.
class SEFTA_APP_EXPORT SeftaRootFrame : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of the content.
    explicit SeftaRootFrame(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // Where the content lies in a frame of the given size.
    static QRect contentRect(const QSize &frame, int maxWidth);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content = nullptr;
};
