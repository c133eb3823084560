#include "pages/school_admin/manager_subjects_activity_page.h"

#include "core/json_values.h"
#include "services/documents/sefta_document_store.h"
#include "services/school_runtime/manager_subjects_activity.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QWidget *countLine(const QString &title, const QString &note, int count, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    auto *texts = new QVBoxLayout;
    auto *t = new QLabel(title, row);
    t->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::Bold));
    t->setWordWrap(true);
    texts->addWidget(t);
    if (!note.isEmpty()) {
        auto *n = new QLabel(note, row);
        n->setFont(SeftaTheme::font(SeftaTextSize::small));
        n->setWordWrap(true);
        texts->addWidget(n);
    }
    h->addLayout(texts, 1);
    auto *c = new QLabel(QString::number(count), row);
    c->setObjectName(QStringLiteral("activityCount"));
    c->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
    h->addWidget(c, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

ManagerSubjectsActivityPage::ManagerSubjectsActivityPage(QStringList schoolIds, QWidget *parent) : QWidget(parent)
{
    for (const QString &id : schoolIds)
        if (!id.trimmed().isEmpty() && !m_schoolIds.contains(id.trimmed()))
            m_schoolIds << id.trimmed();
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("نشاط المواد"));
    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    m_state = new SeftaStateView(content, this);
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);
    m_state->load([this]() -> QCoro::Task<> { co_await load(); }, errorPrefix);
}

QCoro::Task<> ManagerSubjectsActivityPage::load()
{
    QPointer<ManagerSubjectsActivityPage> self(this);
    QList<ManagerSubjectsActivity::Data> schools;
    for (const QString &id : std::as_const(m_schoolIds)) {
        const std::optional<QJsonObject> school = co_await SeftaDocumentStore::get(QStringLiteral("schools"), id);
        if (!self)
            co_return;
        QString name = school ? json::text(school->value(QStringLiteral("name"))) : QString();
        if (name.isEmpty())
            name = id;
        schools << co_await ManagerSubjectsActivity::load(id, name);
        if (!self)
            co_return;
    }
    while (QLayoutItem *item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget *host = m_list->parentWidget();
    int shown = 0;
    for (const ManagerSubjectsActivity::Data &data : std::as_const(schools))
    for (const ManagerTeacherSubject &row : data.rows) {
        ++shown;
        const ManagerSubjectsActivity::Counts c = ManagerSubjectsActivity::countsOf(row, data.plans, data.examSchedules);
        auto *card = new SeftaExpandableCard(SeftaIcon::Analytics, row.teacherName + QStringLiteral(" - ") + row.subject,
                                             row.gradeName + QStringLiteral(" • ") + row.schoolName, false, host);
        card->rows()->addWidget(countLine(QStringLiteral("عدد التحاضير"), {}, c.preparations, card));
        card->rows()->addWidget(countLine(QStringLiteral("عدد الكوزات"), QStringLiteral("المُنجزة من المدرس"), c.quizzes, card));
        card->rows()->addWidget(countLine(QStringLiteral("الامتحانات المنجزة"), {}, c.exams, card));
        m_list->addWidget(card);
    }
    if (shown == 0)
        m_state->showEmpty(emptyText);
}

#include "moc_manager_subjects_activity_page.cpp"
