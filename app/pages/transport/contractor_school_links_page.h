#pragma once

#include "core/sefta_export.h"
#include "widgets/transport/transport_kit.h"
#include "shell/sefta_modal.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QVBoxLayout;

// The system administrator's page of the schools each transport contractor works in: one line per contractor record;
// a tap opens the schools with the contractor's ticked, and saving sends the whole choice to the server, which keeps
// the contractor record and its account in step.
class SEFTA_APP_EXPORT ContractorSchoolLinksPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("ربط مدارس المتعهدين");
    static inline const QString loadFailed = QStringLiteral("تعذر تحميل المتعهدين");
    static inline const QString emptyText = QStringLiteral("لا يوجد متعهدون");
    static inline const QString chooseOne = QStringLiteral("اختر مدرسة واحدة على الأقل");
    static inline const QString saveFailed = QStringLiteral("تعذر حفظ ربط المدارس، تحقق من الصلاحيات وأعد المحاولة");
    static inline const QString hint = QStringLiteral("تحديد مدرسة يمنح المتعهد متابعة السواق والطلاب المرتبطين به داخلها.");

    explicit ContractorSchoolLinksPage(QWidget *parent = nullptr);

    // The record's schoolIds (when a list; each as text) and then its schoolId (when not empty), each once.
    static QStringList initialChoice(const QJsonObject &record);
    // contractorId, else the document id, as text.
    static QString contractorIdOf(const QJsonObject &record);
    // The school names line of a record: schoolNames (joined), else schoolName, else nothing.
    static QString schoolNamesOf(const QJsonObject &record);

    QCoro::Task<> reload();
    // The linking flow for one record; it waits for the dialog (linkDialog() while it is open).
    QCoro::Task<> link(QJsonObject record);
    SeftaModal *linkDialog() const { return m_dialog; }
    const TransportRows &contractors() const { return m_load.rows; }
    QStringList lineTitles() const { return m_titles; }
    QString stateText() const { return m_state; }

signals:
    // After every redraw of the list (tests wait for it).
    void rebuilt();

private:
    void rebuild();
    SeftaModal *openDialog(const QJsonObject &record, const TransportRows &schools, const QStringList &chosen);

    TransportRowsLoad m_load;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QPointer<SeftaModal> m_dialog;
    QStringList m_titles;
    QString m_state;
};
