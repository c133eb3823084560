/*
 * Gives the account list pages two shared pieces: the row with the add button, and a read of the
 * schools that reports its own failure.
 */
#include "pages/admin_accounts/admin_list_header.h"

#include "core/sefta_error.h"
#include "services/schools/school_record.h"
#include "widgets/common/sefta_message_bar.h"
#include "style/sefta_tones.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QPushButton *adminAddButtonRow(QWidget *page, QVBoxLayout *column, const QString &text, const QString &objectName,
                               SeftaIcon icon, std::function<void()> onClick)
{
    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 12, 16, 0);
    // The stretch goes in before the button and pushes it to the row's end.
    top->addStretch(1);
    auto *add = new QPushButton(text, page);
    add->setObjectName(objectName);
    add->setProperty("seftaVariant", QStringLiteral("filled"));
    add->setIcon(QIcon(SeftaIcons::pixmap(icon, 18, QColor::fromRgba(SeftaTone::white))));
    add->setCursor(Qt::PointingHandCursor);
    // With the page as context, the callback is disconnected when the page is destroyed.
    QObject::connect(add, &QPushButton::clicked, page, std::move(onClick));
    top->addWidget(add);
    column->addLayout(top);
    return add;
}

QCoro::Task<std::optional<QList<QJsonObject>>> adminSchoolsToChoose(QWidget *page)
{
    // The page can be closed during the read; the message is then skipped and nullopt is still
    // answered, which callers must tell from an empty list.
    QPointer<QWidget> self(page);
    try {
        co_return co_await SchoolRecord::allSchools();
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, QStringLiteral("تعذر تحميل المدارس: ") + seftaErrorMessage(std::current_exception()));
    }
    co_return std::nullopt;
}
