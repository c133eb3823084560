#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <algorithm>

class QLabel;
class QVariantAnimation;
class ScheduleMotionEffect;

// The look the exam committee's pages share: an animated backdrop, the committee's header card, a pulsing icon tile
// and an entrance for cards. Every motion runs only where SeftaMotion allows it (a real screen, reduced motion not
// asked for); otherwise each element stands still in its final state.

// The page ground: a light blue-grey fill, three soft blobs of colour drifting with one value v (0 to 1 in 8 s and
// back in 8 s, without end), the product mark centred in a square of 0.78 x width (240 to 620) at the watermark
// opacity, and the page content on top.
class SEFTA_APP_EXPORT ExamCommitteeAnimatedBackground : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of the content.
    ExamCommitteeAnimatedBackground(QWidget *content, double watermarkOpacity = 0.045, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }

    struct Blob
    {
        QRectF circle;   // where the blob's circle lies
        QColor color;
        double strength;
    };
    // The three blobs in a page of the given size at the value v.
    static QList<Blob> blobsAt(const QSizeF &size, double v);
    // The product mark's square in a page of the given size.
    static QRectF markRect(const QSizeF &size);
    double phase() const { return m_phase; }
    void setPhase(double v);
    // Whether the drift runs (a real screen without reduced motion, once shown).
    bool drifting() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_content;
    double m_opacity;
    double m_phase = 0.0;
    QPointer<QVariantAnimation> m_clock;
};

// A square icon tile: corners at 0.3 x size, the background colour, a border of the foreground at 24 % and a glow of
// it at 16 %, the icon at 0.52 x size in the foreground; it pulses between 0.96 and 1.06 of its size, 1300 ms each way.
class SEFTA_APP_EXPORT ExamCommitteePulseIcon : public QWidget
{
    Q_OBJECT
public:
    ExamCommitteePulseIcon(SeftaIcon icon, const QColor &foreground, const QColor &background, int size, QWidget *parent = nullptr);
    double pulseScale() const { return m_scale; }
    bool pulsing() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    SeftaIcon m_icon;
    QColor m_foreground;
    QColor m_background;
    int m_size;
    double m_scale = 1.0;
    QPointer<QVariantAnimation> m_clock;
};

// The committee's header card: a dark-blue diagonal card (radius 28) with the faint product mark at its bottom left, a
// white circle cut by its top left corner and a sheen sweeping across it every 3 seconds; in a row the pulsing
// fact-check tile, the caption "اللجنة الامتحانية", the title and subtitle (two lines each at most) and a box with the
// count over "مدرسة". It grows from 93 % to its size in 650 ms the first time it is shown.
class SEFTA_APP_EXPORT ExamCommitteeHeroCard : public QWidget
{
    Q_OBJECT
public:
    ExamCommitteeHeroCard(const QString &title, const QString &subtitle, int count, QWidget *parent = nullptr);
    void setSubtitle(const QString &subtitle);
    void setCount(int count);
    QString title() const;
    QString subtitle() const;
    QString countText() const;
    ExamCommitteePulseIcon *pulseIcon() const { return m_pulse; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *countLabel() const { return m_count; }
    // The sheen's distance from the right edge at the value v (0 to 1 every 3 s).
    static double sheenOffset(double width, double v) { return (width + 260) * v - 160; }
    double sheenPhase() const { return m_sheen; }
    bool sweeping() const;
    bool grew() const { return m_grew; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_count;
    ExamCommitteePulseIcon *m_pulse;
    double m_sheen = 0.0;
    bool m_grew = false;
    QPointer<QVariantAnimation> m_clock;
};

// A card's entrance: the content holds its place invisibly; the delay after the first show makes it visible, then it
// fades in over 450 ms while it slides up from 12 % of its height below over 520 ms (eased out). It happens once; a
// reveal removed before its delay ends does nothing. Without motion the content shows at once, in place.
class SEFTA_APP_EXPORT ExamCommitteeReveal : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of the content.
    ExamCommitteeReveal(QWidget *content, int delayMs, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }
    int delay() const { return m_delay; }
    // Whether the content is visible (its delay has passed).
    bool revealed() const { return m_revealed; }
    // The delay of a list entry: 35 ms a position, counted at most as 8.
    static int listDelay(int position) { return 35 * std::min(std::max(position, 0), 8); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reveal();
    QWidget *m_content;
    int m_delay;
    bool m_started = false;
    bool m_revealed = false;
};
