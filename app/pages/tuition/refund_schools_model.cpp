/*
 * Turns school documents and refund totals into list rows that hold an id, a title and a
 * ready-made subtitle. setSchools makes the rows again inside a model reset and words their
 * subtitles from the totals last stored, while setTotals stores new totals and rewrites the
 * subtitles that differ, so the two may be called in either order.
 */
#include "pages/tuition/refund_schools_model.h"

#include "core/json_values.h"
#include "services/tuition/sefta_tuition_utils.h"

int RefundSchoolsModel::rowCount(const QModelIndex &parent) const
{
    // The rows have no children, so a valid parent answers 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RefundSchoolsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return r.id;
    case Qt::DisplayRole:
    case TitleRole:
        return r.title;
    case SubtitleRole:
        return r.subtitle;
    default:
        return {};
    }
}

QHash<int, QByteArray> RefundSchoolsModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {IdRole, "schoolId"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}};
}

QString RefundSchoolsModel::subtitleOf(const QString &id) const
{
    const TuitionCorrectionService::SchoolRefunds n = TuitionCorrectionService::totalFor(m_totals, {id});
    if (n.count == 0)
        return noRefundsText;
    return QString::number(n.count) + QStringLiteral(" عملية • ") + SeftaTuitionUtils::money(n.sum) + QStringLiteral(" د.ع");
}

void RefundSchoolsModel::setSchools(const QList<QJsonObject> &schools)
{
    beginResetModel();
    m_rows.clear();
    for (const QJsonObject &s : schools) {
        const QString id = json::text(s.value(QLatin1String("_documentId")));
        const QString name = json::text(s.value(QLatin1String("name")));
        // A name that is empty or only spaces gets the general word; any other name is kept as it
        // came, untrimmed.
        m_rows.append({id, name.trimmed().isEmpty() ? QStringLiteral("مدرسة") : name, subtitleOf(id)});
    }
    endResetModel();
}

void RefundSchoolsModel::setTotals(const TuitionCorrectionService::RefundTotals &totals)
{
    // Stored before the loop because subtitleOf() reads m_totals, not the argument.
    m_totals = totals;
    for (int i = 0; i < m_rows.size(); ++i) {
        const QString subtitle = subtitleOf(m_rows.at(i).id);
        if (subtitle == m_rows.at(i).subtitle)
            continue;
        m_rows[i].subtitle = subtitle;
        emit dataChanged(index(i), index(i), {SubtitleRole});
    }
}
