#pragma once

#include "core/sefta_export.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QToolButton;
class SeftaMessageBar;

// A school manager's PDF centre: the general grade register, the students' results as the exam committee shows them,
// and the official letter, each opening the page that does the work. It holds no data of its own.
class SEFTA_APP_EXPORT ManagerPdfCenterPage : public QWidget
{
    Q_OBJECT
public:
    // Makes the page behind a card, or nothing when that page is not part of the program yet.

    ManagerPdfCenterPage(QString schoolId, QString schoolName, QWidget *parent = nullptr);

    // The pages of the grade register and of the committee's results come with their own areas of the program; they
    // register here. Until then their cards say the page is not available yet.

    QToolButton *card(int index) const;
    SeftaMessageBar *messageBar() const { return m_messages; }
    const QString &schoolId() const { return m_schoolId; }
    const QString &schoolName() const { return m_schoolName; }

    // Opens the page of card 0, 1 or 2 on top (through the application's navigator); ends when it is closed.
    QCoro::Task<> open(int index);

    static inline const QString notAvailableMessage = QStringLiteral("هذه الصفحة غير متاحة بعد في هذا الإصدار");

private:
    QString m_schoolId;
    QString m_schoolName;
    QList<QToolButton *> m_cards;
    SeftaMessageBar *m_messages = nullptr;
};
