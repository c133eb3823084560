#pragma once

// Small helpers the page tests share: seeding a student record straight into the test backend, reading a page's
// message bar and a modal's widgets, and a URL opener that records instead of opening.
#include "access_harness.h"

#include "platform/sefta_url_opener.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"

#include <QJsonObject>
#include <QTest>
#include <QList>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace sefta::test {

// A student of a school's section, written as the database owner; the id starts with the prefix and is unique.
inline QString seedSectionStudent(const QString &idPrefix, const QString &school, const QString &grade,
                                  const QString &section, const QString &name, const QJsonObject &extra = {})
{
    const QString id = idPrefix + uniqueSuffix();
    QJsonObject data{{"fullName", name}, {"schoolId", school}, {"gradeName", grade}, {"sectionId", section}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        data.insert(it.key(), it.value());
    AccessHarness::seed("students", id, data);
    return id;
}

// The text of the message bar a page shows now, or empty.
inline QString messageOn(QWidget *page)
{
    SeftaMessageBar *bar = page ? SeftaMessageBar::current(page) : nullptr;
    return bar ? bar->text() : QString();
}

// Whether the page's message bar shows, showed or is about to show the text, waiting up to the time for it.
inline bool saidOn(QWidget *page, const QString &text, int timeoutMs = 15000)
{
    return QTest::qWaitFor(
        [&] {
            const SeftaMessageBar *bar = SeftaMessageBar::of(page);
            return bar->history().contains(text) || bar->pending().contains(text) || bar->text() == text;
        },
        timeoutMs);
}

// A widget inside the navigator's top modal, or none.
template <typename T>
T *inModal(SeftaAppNavigator &nav, const QString &name = {})
{
    SeftaModal *m = nav.topModal();
    return m ? m->content()->findChild<T *>(name) : nullptr;
}

// Opens links into a list instead of the desktop; answers as told.
class RecordingOpener : public SeftaUrlOpener
{
public:
    explicit RecordingOpener(QList<QUrl> *log, bool answer) : m_log(log), m_answer(answer) {}
    bool canOpen(const QUrl &) const override { return true; }
    QCoro::Task<bool> open(const QUrl &url) override
    {
        m_log->append(url);
        co_return m_answer;
    }

private:
    QList<QUrl> *m_log;
    bool m_answer;
};

} // namespace sefta::test
