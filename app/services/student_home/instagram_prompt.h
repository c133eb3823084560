#pragma once

#include "core/sefta_export.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

#include <qcorotask.h>

// The school's invitation to follow its Instagram account: whether the server says it is due for the signed-in
// student now (sefta_instagram_prompt_v2), and the link and text it shows.
class SEFTA_APP_EXPORT InstagramPrompt
{
public:
    static inline const QString procedure = QStringLiteral("sefta_instagram_prompt_v2");
    static inline const QString title = QStringLiteral("حساب المدرسة على إنستغرام");
    static inline const QString defaultText = QStringLiteral("تابع حساب المدرسة");
    // The two host names of the Instagram site that a link may name.
    static inline const QStringList hosts{QStringLiteral("instagram.com"), QStringLiteral("www.instagram.com")};

    struct Due {
        QUrl url;
        QString text;
    };
    // The invitation of a reply: a map whose instagramUrl is an https link to one of the hosts; the text is
    // instagramText (the default when the key is missing). Anything else: nothing.
    static std::optional<Due> dueOf(const QJsonValue &reply);
    // Asks the server; nothing when no invitation is due.
    static QCoro::Task<std::optional<Due>> ask(QString schoolId);
};
