#pragma once

#include "sefta_app.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QToolButton;
class SeftaPdfMessageBar;

// A school manager's PDF centre: the general grade register, the students' results as the exam committee shows them,
// and the official letter, each opening the page that does the work. It holds no data of its own.
class SEFTA_APP_EXPORT ManagerPdfCenterPage : public QWidget
{
    Q_OBJECT
public:
    // Makes the page behind a card, or nothing when that page is not part of the program yet.
    using PageFactory = std::function<QWidget *()>;

    ManagerPdfCenterPage(QString schoolId, QString schoolName, QWidget *parent = nullptr);

    // The pages of the grade register and of the committee's results come with their own areas of the program; they
    // register here. Until then their cards say the page is not available yet.
    void setGradeRegisterPage(PageFactory factory) { _gradeRegister = std::move(factory); }
    void setStudentResultsPage(PageFactory factory) { _studentResults = std::move(factory); }

    QToolButton *card(int index) const;
    SeftaPdfMessageBar *messageBar() const { return _messages; }
    const QString &schoolId() const { return _schoolId; }
    const QString &schoolName() const { return _schoolName; }

    // Opens the page of card 0, 1 or 2 on top (through the application's navigator); ends when it is closed.
    QCoro::Task<> _open(int index);

    static inline const QString notAvailableMessage = QStringLiteral("هذه الصفحة غير متاحة بعد في هذا الإصدار");

private:
    QString _schoolId;
    QString _schoolName;
    PageFactory _gradeRegister;
    PageFactory _studentResults;
    QList<QToolButton *> _cards;
    SeftaPdfMessageBar *_messages = nullptr;
};
