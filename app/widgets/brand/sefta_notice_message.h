#pragma once

#include "core/sefta_export.h"

#include <QFont>
#include <QLabel>
#include <QUrl>

#include <optional>

// The body of a notice as running text whose web addresses are underlined links that open in the desktop's browser
// (NoticeLinks finds them). A link that cannot be opened says "تعذّر فتح الرابط" on the page's message bar.
class SEFTA_APP_EXPORT SeftaNoticeMessage : public QLabel
{
    Q_OBJECT
public:
    static inline const QString openFailedText = QStringLiteral("تعذّر فتح الرابط");

    explicit SeftaNoticeMessage(const QString &text, std::optional<QFont> style = std::nullopt, QWidget *parent = nullptr);

    // The addresses the text links to, in text order.
    const QList<QUrl> &links() const { return m_links; }
    // What a click on the link does (tests call it directly).
    void openLink(const QUrl &url);

private:
    QList<QUrl> m_links;
};
