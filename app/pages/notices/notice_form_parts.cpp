#include "pages/notices/notice_form_parts.h"

#include "widgets/common/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "widgets/common/sefta_layout_kit.h"
#include "style/sefta_text_sizes.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QLabel>

namespace NoticeFormParts {

QProgressBar *thinProgress(QWidget *parent, const QString &name)
{
    auto *p = new QProgressBar(parent);
    p->setObjectName(name);
    p->setRange(0, 0);
    p->setTextVisible(false);
    p->setFixedHeight(4);
    return p;
}

QWidget *selector(QWidget *parent, const QString &label, const QString &name, QComboBox **box, QProgressBar **progress)
{
    auto *w = new QWidget(parent);
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(seftaTextLabel(label, w, SeftaTextSize::body, QFont::DemiBold));
    *box = new QComboBox(w);
    (*box)->setObjectName(name);
    (*box)->setPlaceholderText(label);
    (*box)->setMinimumContentsLength(8);
    (*box)->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    column->addWidget(*box);
    if (progress) {
        *progress = thinProgress(w, name + QStringLiteral("Loading"));
        column->addWidget(*progress);
    }
    return w;
}

void fill(QComboBox *box, const QList<ManagerNotices::Item> &items, const std::optional<QString> &selected)
{
    box->clear();
    int index = -1;
    for (const ManagerNotices::Item &item : items) {
        box->addItem(item.label, item.value);
        if (selected && item.value == *selected)
            index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

QVBoxLayout *centredColumn(QVBoxLayout *frameColumn)
{
    auto *holder = new QWidget;
    holder->setMaximumWidth(760);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(holder, 100);
    centre->addStretch(1);
    frameColumn->addLayout(centre);
    frameColumn->addStretch(1);
    return column;
}

MessageFields messageFields(QWidget *form, QVBoxLayout *formColumn, const QString &sendText)
{
    MessageFields out;
    formColumn->addWidget(seftaTextLabel(QStringLiteral("عنوان الإشعار"), form, SeftaTextSize::body, QFont::DemiBold));
    out.title = new QLineEdit(form);
    out.title->setObjectName(QStringLiteral("noticeTitle"));
    out.title->setPlaceholderText(QStringLiteral("عنوان الإشعار"));
    formColumn->addWidget(out.title);
    formColumn->addWidget(seftaTextLabel(QStringLiteral("نص الإشعار"), form, SeftaTextSize::body, QFont::DemiBold));
    out.body = new QPlainTextEdit(form);
    out.body->setObjectName(QStringLiteral("noticeBody"));
    out.body->setPlaceholderText(QStringLiteral("نص الإشعار"));
    StudentPageParts::setMultiLineHeight(out.body, 6);
    formColumn->addWidget(out.body);
    out.send = new QPushButton(sendText, form);
    out.send->setObjectName(QStringLiteral("sendNotice"));
    out.send->setProperty("seftaVariant", QStringLiteral("filled"));
    formColumn->addWidget(out.send);
    return out;
}

QHBoxLayout *segments(QObject *owner, QPushButton *first, QPushButton *second)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *group = new QButtonGroup(owner);
    for (QPushButton *b : {first, second}) {
        b->setCheckable(true);
        b->setProperty("seftaVariant", QStringLiteral("outlined"));
        group->addButton(b);
        row->addWidget(b, 1);
    }
    return row;
}

LiveStream<QList<QJsonObject>> schoolsStream(QStringList schoolIds)
{
    SeftaStreamFilters f;
    f.documentIds = schoolIds;
    return SeftaDocumentStore::streamCollection(QStringLiteral("schools"), f);
}

LiveStream<QList<QJsonObject>> schoolStudentsStream(QString schoolId)
{
    SeftaStreamFilters f;
    f.equals = {{QStringLiteral("schoolId"), schoolId}};
    return SeftaDocumentStore::streamCollection(QStringLiteral("students"), f);
}

QList<QJsonObject> studentsOfGrade(const QList<QJsonObject> &students, const std::optional<QString> &grade)
{
    QList<QJsonObject> out;
    for (const QJsonObject &s : students)
        if (grade && s.value(QStringLiteral("gradeName")).toString().trimmed() == *grade)
            out.append(s);
    return out;
}

std::optional<QJsonObject> studentById(const QList<QJsonObject> &students, const std::optional<QString> &studentId)
{
    if (!studentId)
        return std::nullopt;
    std::optional<QJsonObject> found;
    for (const QJsonObject &s : students)
        if (s.value(QStringLiteral("_documentId")).toString() == *studentId)
            found = s;
    return found;
}

} // namespace NoticeFormParts
