#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// Handing a teacher's plan to the outside AI chat site for discussion: the program composes an Arabic analysis
// request from the plan and the teacher's last published preparations of the subject, puts it on the clipboard and
// opens the chat site, whose address is the aiChatUrl setting; the viewer pastes and sends it there. The program
// itself sends nothing to that site. A PDF plan is saved to the documents folder for the viewer to attach.
class SEFTA_APP_EXPORT ChatGptPlanHandoff
{
public:
    static constexpr int maxPromptLength = 220000;
    static constexpr int maxNoteLength = 2500;
    static inline const QString notConfiguredMessage = QStringLiteral("لم يُضبط عنوان موقع ChatGPT في إعدادات البرنامج؛ تم نسخ طلب التحليل فقط.");
    static inline const QString preparationsFailedNote = QStringLiteral(
        "ملاحظة: تعذر جلب التحاضير تقنياً؛ لا تفترض عدم وجودها. ناقش جودة الخطة واطلب بيانات المقارنة عند الحاجة.");

    using PreparationsLoader = std::function<QCoro::Task<QList<QJsonObject>>()>;
    // How long the hand-off waits for the preparations before it goes on without them.
    static constexpr std::chrono::milliseconds preparationsTimeLimit{8000};

    // The analysis request of a plan (its text, or none for a PDF) and the teacher's preparations.
    static QString prompt(const QJsonObject &row, const std::optional<QString> &planText, const QList<QJsonObject> &preparations);
    // The request with the preparations the loader finds; when it fails or has not answered within `limit`, the
    // request without them and a note (a late answer is dropped).
    static QCoro::Task<QString> compose(QJsonObject row, std::optional<QString> planText, PreparationsLoader loader,
                                        std::chrono::milliseconds limit = preparationsTimeLimit);
    // The teacher's last ten published preparations of the row's subject in the school (narrowed to its grade and
    // section when the row names them), newest first.
    static QCoro::Task<QList<QJsonObject>> preparationsOf(QJsonObject row, QString schoolId);
    // Copies the request to the clipboard (refusing one longer than maxPromptLength), saves a PDF plan to the
    // documents folder and opens the chat site. Answers "opened", or "pdf" after saving a PDF. Fails with
    // notConfiguredMessage (the request stays copied) when no address is set.
    static QCoro::Task<QString> transfer(std::optional<QByteArray> pdf, QString prompt);
};
