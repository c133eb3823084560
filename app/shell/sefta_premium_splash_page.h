#pragma once

#include "core/sefta_export.h"

#include <QEasingCurve>
#include <QPixmap>
#include <QWidget>

class QPropertyAnimation;

// The animated brand screen that covers the program while the sign-in gate loads underneath: the mark with its glow
// and pulse rings, the product word, the tagline and a progress bar, on a dark navy ground. Two animations drive it:
// the intro (played once, its end state stays) and the pulse (repeated while the page is shown), both started when the
// page is first shown; the intro starts over at the first frame if the program was too busy to paint before then. The start-up shell
// fades it out; the page has no controls and no timers besides its animations.
class SEFTA_APP_EXPORT SeftaPremiumSplashPage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double intro READ intro WRITE setIntro)
    Q_PROPERTY(double pulse READ pulse WRITE setPulse)
public:
    static constexpr int introMs = 2300;
    static constexpr int pulseMs = 1600;

    // The durations can be shortened for tests.
    explicit SeftaPremiumSplashPage(QWidget *parent = nullptr, int introDurationMs = introMs, int pulseDurationMs = pulseMs);

    double intro() const { return m_intro; }
    double pulse() const { return m_pulse; }
    void setIntro(double value);
    void setPulse(double value);
    bool isPulseRunning() const;
    bool isIntroRunning() const;
    // Stops both animations where they are (the page is no longer visible).
    void stopAnimations();

    // The size unit: the smaller of 38 % of the window width and 170 logical pixels.
    static double sizeUnit(int windowWidth);
    // curve(clamp((intro - begin) / (end - begin), 0, 1)).
    static double phase(double intro, double begin, double end, QEasingCurve::Type curve = QEasingCurve::OutCubic);

    // The five phases at an intro value.
    struct Phases
    {
        double mark = 0, rings = 0, word = 0, tagline = 0, progress = 0;
    };
    static Phases phasesAt(double intro);
    // The filled share of the progress bar (2 % at least).
    static double progressFill(double intro);

    static inline const QString word = QStringLiteral("SEFTA");
    static inline const QString tagline = QStringLiteral("مدرستك بين يديك");

signals:
    // Right after the first frame with the page in it has been painted: the moment the splash is first seen. (A
    // first start can spend seconds between building the window and its first frame.)
    void firstFramePainted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPropertyAnimation *m_introAnimation = nullptr;
    QPropertyAnimation *m_pulseAnimation = nullptr;
    double m_intro = 0;
    double m_pulse = 0;
    bool m_painted = false;
    QPixmap m_mark;
};
