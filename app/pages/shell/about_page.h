#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QVariantAnimation;
class QWidget;

// The page that presents the product: the animated logo, the title, the running program's version in a chip, a card
// with the product's Telegram channel, and a closing line.
class SEFTA_APP_EXPORT AboutPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("حول البرنامج");
    static inline const QString productTitle = QStringLiteral("Sefta لإدارة المدارس");
    // The chip's text when the running program does not know its version.
    static inline const QString versionText = QStringLiteral("الإصدار v1.0.6");
    // The chip's text: "الإصدار v" and the running version (before any "+"), else versionText.
    static QString runningVersionText();
    static inline const QString telegramLabel = QStringLiteral("قناة Sefta على تلجرام");
    static inline const QString telegramFailure = QStringLiteral("تعذّر فتح قناة Sefta على تلجرام.");
    static inline const QString closingLine = QStringLiteral("نحو إدارة مدرسية أكثر ذكاءً وتنظيمًا");
    static constexpr int logoCycleMs = 2400;
    static constexpr int entranceMs = 750;

    explicit AboutPage(QWidget *parent = nullptr);

    // The Telegram row (tapping it opens the channel).
    QWidget *telegramRow() const { return m_telegramRow; }
    // Opens the channel link outside the program; on failure, while the page is still shown, a message bar says so
    // for 4 seconds.
    QCoro::Task<> openTelegram();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_holder = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_telegramRow = nullptr;
    QVariantAnimation *m_entrance = nullptr;
    double m_entranceValue = 0;
};
