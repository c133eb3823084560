#pragma once

#include "core/sefta_export.h"

#include "services/admin/system_database_usage_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;
class QToolButton;
class SeftaModal;

// The dashboard card of the database usage: the database size against the plan's quota, the remaining space and the
// counts of documents, users, students and teachers (and the stored files), measured by the server. Loading, figures
// and error faces; refresh and quota buttons. A refresh keeps the previous face until the new figures arrive; only the
// newest load is shown.
class SEFTA_APP_EXPORT SystemDatabaseUsageCard : public QWidget
{
    Q_OBJECT
public:
    enum class Face { Loading, Figures, Error };
    using Loader = std::function<QCoro::Task<SystemDatabaseUsage>()>;
    using QuotaSaver = std::function<QCoro::Task<>(qint64 megabytes)>;

    static inline const QString title = QStringLiteral("استخدام قاعدة البيانات");
    static inline const QString loadingText = QStringLiteral("جاري قياس استخدام قاعدة البيانات...");
    static inline const QString errorText = QStringLiteral("تعذر قياس قاعدة البيانات حالياً. تأكد من الإنترنت ونشر تحديث Supabase.");
    static inline const QString quotaFailed = QStringLiteral("تعذر حفظ حد الخطة: ");

    explicit SystemDatabaseUsageCard(QWidget *parent = nullptr);
    SystemDatabaseUsageCard(Loader loader, QuotaSaver saver, QWidget *parent = nullptr);

    Face face() const { return m_face; }
    std::optional<SystemDatabaseUsage> usage() const { return m_usage; }
    // The texts of the figures face, for tests: percentage, "used من quota", and the six chips.
    QString percentText() const;
    QString sizesText() const;
    QStringList chipTexts() const;
    QColor statusColor() const;
    QToolButton *refreshButton() const { return m_refresh; }
    QToolButton *quotaButton() const { return m_quota; }

    // Shows one measurement (what a finished load shows).
    void showUsage(const SystemDatabaseUsage &usage);
    // Starts a new load (the card follows only the newest one).
    void refresh();
    // The quota dialog; with a value, the settings write and a refresh. Returns when all of it has ended.
    QCoro::Task<> changeQuota();
    // The dialog alone: the whole number of megabytes, or none when cancelled.
    static SeftaModal *openQuotaDialog(QWidget *context, qint64 prefillMegabytes);
    // The page whose message bar shows a failed quota write (by default the card's window).
    void setMessagePage(QWidget *page) { m_messagePage = page; }

signals:
    void faceChanged(SystemDatabaseUsageCard::Face face);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load(int generation);
    void setFace(Face face);

    QPointer<QWidget> m_messagePage;
    Loader m_loader;
    QuotaSaver m_saver;
    Face m_face = Face::Loading;
    std::optional<SystemDatabaseUsage> m_usage;
    int m_generation = 0;
    QStackedLayout *m_stack = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_percent = nullptr;
    QLabel *m_sizes = nullptr;
    QWidget *m_bar = nullptr;
    QList<QLabel *> m_chips;
    QToolButton *m_refresh = nullptr;
    QToolButton *m_quota = nullptr;
    QToolButton *m_errorRefresh = nullptr;
};
