#pragma once

#include "style/sefta_tones.h"
#include "core/sefta_export.h"

#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;

// The gate's loading placeholder: the faint product mark (210 × 210 at 12 % opacity) and, 26 px below it, a thin
// indeterminate bar (112 × 3, rounded; track SeftaTone::sky95, bar SeftaTone::cyan69) on SeftaTone::grey99. While loading it has no
// controls. When the gate gives up on a profile (see AuthGate) it shows the reason under the bar, with a button to try
// again and one to sign out, so the user is never left waiting without a way out; the three are centred as one block,
// and in a low window the mark shrinks so that the message and both buttons still show.
class SEFTA_APP_EXPORT SeftaGateLoading : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb background = SeftaTone::grey99;
    static constexpr QRgb track = SeftaTone::sky95;
    static constexpr QRgb bar = SeftaTone::cyan69;
    static constexpr int markSide = 210;
    static inline const QString retryText = QStringLiteral("إعادة المحاولة");
    static inline const QString signOutText = QStringLiteral("تسجيل الخروج");

    explicit SeftaGateLoading(QWidget *parent = nullptr);

    // Switches to the problem state: the message and the two buttons.
    void showProblem(const QString &message, std::function<void()> retry, std::function<QCoro::Task<>()> signOut);
    bool isShowingProblem() const { return m_problem; }
    QString problemText() const;
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *signOutButton() const { return m_signOut; }

    QRectF markRect() const;
    QRectF barRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    int panelWidth() const;
    int panelHeight() const;

    QVariantAnimation *m_sweep = nullptr;
    double m_phase = 0;
    bool m_problem = false;
    QWidget *m_panel = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_signOut = nullptr;
    std::function<void()> m_retryAction;
    std::function<QCoro::Task<>()> m_signOutAction;
};

// The screen of a signed-in user whose role the program does not know: "لا توجد صلاحية للدخول.", the role as stored,
// and a button that signs out (no question asked: there is nothing else to do here).
class SEFTA_APP_EXPORT SeftaNoAccessPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("لا توجد صلاحية للدخول.");
    static inline const QString rolePrefix = QStringLiteral("دورك الحالي: ");
    static inline const QString signOutText = QStringLiteral("تسجيل الخروج وإعادة الدخول");

    SeftaNoAccessPage(const QString &role, std::function<QCoro::Task<>()> signOut, QWidget *parent = nullptr);

    QString roleLine() const;
    QPushButton *signOutButton() const { return m_signOut; }

private:
    QLabel *m_role = nullptr;
    QPushButton *m_signOut = nullptr;
    std::function<QCoro::Task<>()> m_signOutAction;
    bool m_running = false;
};

// Wraps a root home page so that a back request (Esc at the root, the window's close request) never leaves it directly:
// it asks "الخروج من سفتا" first (a dialog that a tap outside does not close), and only "نعم، خروج" closes the program.
class SEFTA_APP_EXPORT SeftaRootBackGuard : public QWidget, public SeftaBackGuard
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الخروج من سفتا");
    static inline const QString message = QStringLiteral("هل أنت متأكد من الخروج من التطبيق؟");
    static inline const QString stayText = QStringLiteral("البقاء");
    static inline const QString exitText = QStringLiteral("نعم، خروج");

    // Takes ownership of the page.
    explicit SeftaRootBackGuard(QWidget *page, QWidget *parent = nullptr);

    QWidget *page() const { return m_page; }
    bool interceptBackRequest() override;
    // The exit question while it is open.
    SeftaModal *openQuestion() const { return m_question; }

private:
    QCoro::Task<> ask();

    QWidget *m_page = nullptr;
    QPointer<SeftaModal> m_question;
};
