#pragma once

#include "core/sefta_export.h"
#include "services/tuition/tuition_correction_service.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QString>

// The schools of the refunds-per-school page, one row a school in the order given, each with its name and its live
// refund totals. New totals change only the rows whose text they change (dataChanged of those rows); new schools
// reset the model.
class SEFTA_APP_EXPORT RefundSchoolsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,     // the school's name, "مدرسة" when it has none
        SubtitleRole,  // its refunds: "3 عملية • 155,000 د.ع", or "لا توجد مبالغ مسترجعة"
    };

    static inline const QString noRefundsText = QStringLiteral("لا توجد مبالغ مسترجعة");

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The school documents shown, in their order.
    void setSchools(const QList<QJsonObject> &schools);
    // The totals of the schools (the server's answer read); a school it leaves out shows none.
    void setTotals(const TuitionCorrectionService::RefundTotals &totals);

    QString idAt(int row) const { return m_rows.at(row).id; }
    QString titleAt(int row) const { return m_rows.at(row).title; }
    QString subtitleAt(int row) const { return m_rows.at(row).subtitle; }

private:
    struct Row {
        QString id, title, subtitle;
    };
    QString subtitleOf(const QString &id) const;

    QList<Row> m_rows;
    TuitionCorrectionService::RefundTotals m_totals;
};
