// Renders the school chat offscreen to PNG files at 1280x720, 480x400 and 1920x1080: the teacher's chat page (two
// schools, grades), the student's, a conversation on the teacher's side and an empty committee conversation: sefta_school_chat_screens <folder>. Run
// through scripts/screenshots. Data are held in memory.
#include "screen_sizes.h"
#include "screen_frame.h"

#include "pages/committee/committee_chat_pages.h"
#include "pages/notices/school_chat_page.h"
#include "sefta_app_routes.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QJsonArray>

namespace {

using Feed = SchoolChatService::FeedStatus;

// Holds the status callback of the feed opened last. main keeps one for the whole run, so it
// outlives the pages whose sources point to it.
struct Memory
{
    std::function<void(Feed)> status;
};

// uid is captured by value and memory as a pointer, so the caller has to keep the Memory alive.
// The uid also decides whose inbox is returned.
SchoolChatSources sources(const QString &uid, Memory *memory)
{
    SchoolChatSources s;
    s.chat.rpc = [uid](QString procedure, QJsonObject) -> QCoro::Task<QJsonValue> {
        if (procedure != SchoolChatService::inboxProcedure)
            co_return QJsonObject();
        // The three students differ on purpose: a long last message with unread ones, a row that
        // is read, and one without a time, an unread count or a message. Their grades give the
        // filter two choices.
        if (uid == QLatin1String("teacher"))
            co_return QJsonArray{
                QJsonObject{{"uid", "s1"}, {"name", "سارة علي حسين"}, {"gradeName", "الأول المتوسط"}, {"sectionName", "أ"}, {"unreadCount", 2},
                            {"lastMessage", "أستاذ، هل يوجد واجب لهذا اليوم؟ لم أحضر الحصة الأخيرة بسبب المرض"}, {"lastMessageAt", "2026-12-16T07:40:00.000Z"},
                            {"schoolName", "مدرسة النور الأهلية"}},
                QJsonObject{{"uid", "s2"}, {"name", "زيد كريم"}, {"gradeName", "الثاني المتوسط"}, {"sectionName", "ب"}, {"unreadCount", 0},
                            {"lastMessage", "شكراً أستاذ"}, {"lastMessageAt", "2026-12-10T10:00:00.000Z"}},
                QJsonObject{{"uid", "s3"}, {"name", "مريم"}, {"gradeName", "الأول المتوسط"}, {"sectionName", "ب"}, {"lastMessage", ""}}};
        co_return QJsonArray{QJsonObject{{"uid", "teacher"}, {"name", "الأستاذ أحمد"}, {"subjects", QJsonArray{"الرياضيات", "العلوم"}}, {"unreadCount", 1},
                                         {"lastMessage", "نعم، حل تمارين الصفحة 42"}, {"lastMessageAt", "2026-12-16T07:45:00.000Z"}}};
    };
    s.chat.release = [](QString) {};
    s.chat.currentUid = [uid] { return uid; };
    // Returns the same conversation whatever thread is asked for: a message from the student, an
    // edited reply and a deleted one. The ids match school sc, teacher and s1 in main.
    s.chat.loadThread = [](QString) -> QCoro::Task<QList<QJsonObject>> {
        co_return QList<QJsonObject>{
            {{"_documentId", "m1"}, {"threadId", "sc_teacher_s1"}, {"senderUid", "s1"}, {"text", "أستاذ، هل يوجد واجب لهذا اليوم؟"}, {"createdAt", "2026-12-16T07:40:00.000Z"}},
            {{"_documentId", "m2"}, {"threadId", "sc_teacher_s1"}, {"senderUid", "teacher"}, {"text", "نعم، حل تمارين الصفحة 42"}, {"createdAt", "2026-12-16T07:45:00.000Z"},
             {"editedAt", "2026-12-16T07:46:00.000Z"}},
            {{"_documentId", "m3"}, {"threadId", "sc_teacher_s1"}, {"senderUid", "teacher"}, {"text", ""}, {"isDeleted", true}, {"createdAt", "2026-12-16T07:47:00.000Z"}}};
    };
    // Keeps the status callback alone; the one for rows is dropped, so nothing changes after the
    // thread has loaded.
    s.chat.openFeed = [memory](QString, QString, std::function<void(Feed)> onStatus, std::function<void(QJsonObject)>) {
        memory->status = onStatus;
        return std::function<void()>([] {});
    };
    s.chat.nowMicros = [] { return qint64(1); };
    // Has a record for sc2 and for nothing else. The name of sc comes with the first contact row,
    // and without a switch document messaging counts as on.
    s.get = [](QString collection, QString id) -> QCoro::Task<std::optional<QJsonObject>> {
        if (collection == QLatin1String("schools") && id == QLatin1String("sc2"))
            co_return QJsonObject{{"name", "مدرسة الرافدين"}};
        co_return std::nullopt;
    };
    s.setTeacherChat = [](QString, bool) -> QCoro::Task<> { co_return; };
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString folder;
    // begin fills folder; any code other than zero ends the program before a picture is made.
    if (const int code = screens::begin(app, argc, argv, folder))
        return code;
    seftaRegisterAllRoutes();
    bool ok = true;
    Memory memory;
    // Four pictures are made for each size. The frames live in blocks of their own, so one is gone
    // before the next is built.
    for (const QSize size : screens::sizes()) {
        const QString tag = screens::sizeTag(size);
        {
            screens::Frame frame(size, new SchoolChatPage({"sc", "sc2"}, true, sources("teacher", &memory)), screens::Frame::Place::Pushed);
            // &= does not short-circuit, so after a failed save the remaining pictures are still
            // made and the failure shows in the exit code.
            ok &= screens::save(frame.root, folder, QStringLiteral("school-chat-teacher-") + tag, 300);
        }
        {
            screens::Frame frame(size, new SchoolChatPage({"sc"}, false, sources("student", &memory)), screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("school-chat-student-") + tag, 300);
        }
        {
            SeftaNoticeRoutes::ChatThreadArgs args{"sc", "teacher", "s1", "سارة علي حسين", true, sources("teacher", &memory)};
            screens::Frame frame(size, new SchoolChatThreadPage(args), screens::Frame::Place::Pushed);
            // status is empty until a page has opened a feed, and calling it then would throw.
            // Reporting the subscription makes the page load its messages before the picture is
            // taken.
            if (memory.status)
                memory.status(Feed::Subscribed);
            ok &= screens::save(frame.root, folder, QStringLiteral("school-chat-thread-") + tag, 300);
        }
        {
            // The committee's conversation before its first message (no backend in this tool: the empty time line).
            screens::Frame frame(size, new ExamCommitteeChatThreadPage({"t", "أحمد", "c", "لجنة النور", "sc", "مدرسة النور الأهلية", "teacher", "أحمد"}),
                                 screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("committee-chat-thread-") + tag, 300);
        }
    }
    // One picture that could not be saved is enough for exit code 1.
    return ok ? 0 : 1;
}
