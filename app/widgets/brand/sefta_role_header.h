#pragma once

#include "core/sefta_export.h"

#include "style/sefta_icons.h"

#include <QWidget>

class SeftaClampedText;
class SeftaWatermark;

// The header at the top of every home page: a rounded navy card (gradient from 0xFF0B2E4F at the top right to
// 0xFF155FA0 at the bottom left, soft shadow) with the faint mark at its bottom left and one row: the leading element
// (or a tile with the role icon) and the greeting "أهلاً " + name (two lines at most), the role label and, when not
// blank, the subtitle (two lines at most).
class SEFTA_APP_EXPORT SeftaRoleHeader : public QWidget
{
    Q_OBJECT
public:
    // `leading` (optional) is taken over and replaces the role-icon tile.
    SeftaRoleHeader(const QString &name, const QString &roleLabel, const QString &subtitle, SeftaIcon roleIcon,
                    QWidget *leading = nullptr, QWidget *parent = nullptr);

    SeftaClampedText *greetingText() const { return m_greeting; }
    SeftaClampedText *roleText() const { return m_role; }
    // None when the subtitle was blank.
    SeftaClampedText *subtitleText() const { return m_subtitle; }
    QWidget *leadingElement() const { return m_leading; }
    SeftaWatermark *watermark() const { return m_watermark; }

    static QString greetingFor(const QString &name) { return QStringLiteral("أهلاً ") + name; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    SeftaClampedText *m_greeting = nullptr;
    SeftaClampedText *m_role = nullptr;
    SeftaClampedText *m_subtitle = nullptr;
    QWidget *m_leading = nullptr;
    SeftaWatermark *m_watermark = nullptr;
};
