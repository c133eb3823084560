#pragma once

#include "core/sefta_export.h"
#include "services/notices/manager_notices.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

// The notices the signed-in manager has sent ("سجل التبليغات"): per notice the students it was stored for, how many
// read it and its push state; a notice that is not withdrawn can be edited or withdrawn from its menu.
class SEFTA_APP_EXPORT ManagerNoticeHistory : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("سجل التبليغات");
    static inline const QString refreshTip = QStringLiteral("تحديث السجل");
    static inline const QString loadFailedText = QStringLiteral("تعذر تحميل سجل التبليغات.");
    static inline const QString updateFailedText = QStringLiteral("تعذر تحديث التبليغ؛ أعد المحاولة.");
    static inline const QString editText = QStringLiteral("تعديل");
    static inline const QString withdrawText = QStringLiteral("سحب");

    explicit ManagerNoticeHistory(ManagerNotices::Backend backend, QWidget *parent = nullptr);

    // Loads the list again (the refresh button).
    QCoro::Task<> load();
    // Edits (withdraw false) or withdraws the row's notice after its dialog.
    QCoro::Task<> edit(ManagerNotices::HistoryRow row, bool withdraw);

    const QList<ManagerNotices::HistoryRow> &rows() const { return m_rows; }
    bool isBusy() const { return m_busy; }
    bool isLoaded() const { return m_loaded; }
    QToolButton *refreshButton() const { return m_refresh; }

private:
    void showRows();
    void setBusy(bool busy);

    ManagerNotices::Backend m_backend;
    QList<ManagerNotices::HistoryRow> m_rows;
    bool m_busy = false;
    bool m_loaded = false;
    int m_loads = 0;
    QToolButton *m_refresh = nullptr;
    QVBoxLayout *m_list = nullptr;
};
