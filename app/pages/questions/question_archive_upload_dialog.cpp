#include "pages/questions/question_archive_upload_dialog.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/questions/question_page_parts.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/questions/exam_question_archive_service.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_task.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr qint64 kLargeImage = 5242880;

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    return seftaTextLabel(text, parent, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
}

QString shownName(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace

QString QuestionArchiveUploadDialog::titleFor(const QuestionArchiveUploadSpec &spec)
{
    if (spec.examLocked)
        return QStringLiteral("إضافة صفحة/صور لنفس الامتحان");
    if (spec.yearLocked)
        return QStringLiteral("إضافة أسئلة لنفس السنة");
    return QStringLiteral("رفع أسئلة سابقة");
}

QString QuestionArchiveUploadDialog::currentAcademicYear(QDate today)
{
    const int start = today.month() >= 9 ? today.year() : today.year() - 1;
    return QString::number(start) + QLatin1Char('-') + QString::number(start + 1);
}

SeftaModal *QuestionArchiveUploadDialog::open(QWidget *context, QuestionArchiveUploadSpec spec)
{
    auto *card = new QuestionArchiveUploadDialog(std::move(spec));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(560);
    modal->setDismissOnOutsideTap(false);
    return SeftaModal::open(context, modal);
}

QCoro::Task<bool> QuestionArchiveUploadDialog::ask(QWidget *context, QuestionArchiveUploadSpec spec)
{
    SeftaModal *modal = open(context, std::move(spec));
    const QVariant answer = co_await modal->waitForResult();
    co_return answer.toBool();
}

QuestionArchiveUploadDialog::QuestionArchiveUploadDialog(QuestionArchiveUploadSpec spec, QWidget *parent)
    : SeftaDialogCard(titleFor(spec), parent), m_spec(std::move(spec))
{
    setObjectName(QStringLiteral("QuestionArchiveUploadDialog"));
    setLayoutDirection(Qt::RightToLeft);
    if (m_spec.fixedTeacher)
        m_teacher = m_spec.fixedTeacher;
    else if (m_spec.teachers.size() == 1)
        m_teacher = m_spec.teachers.first();
    m_course = m_spec.fixedCourse;

    body()->addWidget(fieldLabel(QStringLiteral("المدرس"), this));
    m_teacherBox = new QComboBox(this);
    m_teacherBox->setObjectName(QStringLiteral("teacher"));
    for (const QJsonObject &t : m_spec.teachers)
        m_teacherBox->addItem(ExamCommitteeService::teacherDisplayName(t), QuestionArchivePeriods::teacherUid(t));
    const QString selectedId = m_teacher ? QuestionArchivePeriods::teacherUid(*m_teacher) : QString();
    m_teacherBox->setCurrentIndex(selectedId.isEmpty() ? -1 : m_teacherBox->findData(selectedId));
    m_teacherBox->setEnabled(!m_spec.fixedTeacher);
    connect(m_teacherBox, &QComboBox::activated, this, [this](int index) { chooseTeacher(m_teacherBox->itemData(index).toString()); });
    body()->addWidget(m_teacherBox);

    body()->addWidget(fieldLabel(QStringLiteral("المادة / الصف / المدرسة"), this));
    m_courseBox = new QComboBox(this);
    m_courseBox->setObjectName(QStringLiteral("course"));
    m_courseBox->setEnabled(!m_spec.fixedCourse);
    connect(m_courseBox, &QComboBox::activated, this, [this](int index) {
        const QString key = m_courseBox->itemData(index).toString();
        m_course.reset();
        for (const QuestionArchiveCourse &c : m_courses)
            if (c.key == key)
                m_course = c;
    });
    body()->addWidget(m_courseBox);
    fillCourses();

    body()->addWidget(fieldLabel(QStringLiteral("السنة الدراسية"), this));
    m_year = new QLineEdit(this);
    m_year->setObjectName(QStringLiteral("academicYear"));
    m_year->setPlaceholderText(QStringLiteral("مثال: 2024-2025"));
    m_year->setText(m_spec.initialYear.trimmed().isEmpty() ? currentAcademicYear(QDate::currentDate()) : m_spec.initialYear.trimmed());
    m_year->setReadOnly(m_spec.yearLocked);
    body()->addWidget(m_year);

    body()->addWidget(fieldLabel(QStringLiteral("اسم الامتحان"), this));
    m_exam = new QLineEdit(this);
    m_exam->setObjectName(QStringLiteral("examLabel"));
    m_exam->setPlaceholderText(QStringLiteral("مثال: الشهر الأول / الشهر الثاني / نصف السنة"));
    m_exam->setText(m_spec.initialExam.trimmed());
    m_exam->setReadOnly(m_spec.examLocked);
    body()->addWidget(m_exam);

    QVBoxLayout *box = nullptr;
    QWidget *pages = seftaCard(this, &box, QStringLiteral("pagesBox"), SeftaTheme::css(SeftaTheme::colorScheme().surfaceVariant));
    box->addWidget(seftaTextLabel(QStringLiteral("صفحات الامتحان"), pages, SeftaTextSize::text, QFont::Bold));
    box->addWidget(seftaTextLabel(QStringLiteral("اختر صورة واحدة أو عدة صور لنفس الامتحان، وكل صورة تُحسب صفحة. الصور الكبيرة تُضغط تلقائياً قبل الرفع."),
                                  pages, SeftaTextSize::small));
    m_pick = new QPushButton(QStringLiteral("اختيار الصفحات"), pages);
    m_pick->setObjectName(QStringLiteral("pickPages"));
    m_pick->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Add, 18, SeftaTheme::info())));
    connect(m_pick, &QPushButton::clicked, this, [this] {
        SeftaPageTask::run(this, m_pick, [this]() -> QCoro::Task<> { co_await pickImages(); });
    });
    box->addWidget(m_pick, 0, Qt::AlignLeading);
    m_pickedCount = seftaTextLabel(QString(), pages, SeftaTextSize::body, QFont::Bold);
    m_pickedCount->setObjectName(QStringLiteral("pickedCount"));
    box->addWidget(m_pickedCount);
    auto *listBox = new QWidget(pages);
    m_pickedList = new QVBoxLayout(listBox);
    m_pickedList->setContentsMargins(0, 0, 0, 0);
    box->addWidget(listBox);
    body()->addWidget(pages);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, 0);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();
    body()->addWidget(m_progressBar);
    m_progress = seftaTextLabel(QString(), this, SeftaTextSize::body);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->hide();
    body()->addWidget(m_progress);

    m_cancel = addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(false); });
    m_save = addButton(QStringLiteral("حفظ الأرشيف"), QStringLiteral("filled"));
    m_save->setObjectName(QStringLiteral("saveArchive"));
    m_save->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Save, 18, SeftaTheme::colorScheme().onPrimary)));
    connect(m_save, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await save(); }); });
    drawPicked();
}

QString QuestionArchiveUploadDialog::progressText() const
{
    return m_progress->isVisible() ? m_progress->text() : QString();
}

void QuestionArchiveUploadDialog::chooseTeacher(const QString &id)
{
    m_teacher.reset();
    for (const QJsonObject &t : m_spec.teachers)
        if (QuestionArchivePeriods::teacherUid(t) == id) {
            m_teacher = t;
            break;
        }
    m_course.reset();
    fillCourses();
}

void QuestionArchiveUploadDialog::fillCourses()
{
    m_courses = m_teacher ? QuestionArchivePeriods::coursesFor(*m_teacher, m_spec.schoolIds, true) : QList<QuestionArchiveCourse>{};
    if (m_spec.fixedCourse && !m_courses.contains(*m_spec.fixedCourse))
        m_courses.prepend(*m_spec.fixedCourse);
    m_courseBox->clear();
    for (const QuestionArchiveCourse &c : m_courses)
        m_courseBox->addItem(c.label(), c.key);
    m_courseBox->setCurrentIndex(m_course ? m_courseBox->findData(m_course->key) : -1);
}

void QuestionArchiveUploadDialog::drawPicked()
{
    seftaClearLayout(m_pickedList);
    m_pickedCount->setVisible(!m_picked.isEmpty());
    m_pickedCount->setText(QStringLiteral("تم اختيار ") + QString::number(m_picked.size()) + QStringLiteral(" صفحة لهذا الامتحان"));
    for (qsizetype i = 0; i < m_picked.size(); ++i) {
        auto *row = new QHBoxLayout;
        QLabel *name = seftaTextLabel(QString(), m_pickedList->parentWidget(), SeftaTextSize::small);
        name->setWordWrap(false);
        name->setText(name->fontMetrics().elidedText(shownName(m_picked.at(i).fileName), Qt::ElideMiddle, 360));
        row->addWidget(name, 1);
        auto *remove = new QToolButton(m_pickedList->parentWidget());
        remove->setObjectName(QStringLiteral("remove_") + QString::number(i));
        remove->setToolTip(QStringLiteral("إزالة"));
        remove->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Close, 16, SeftaTheme::danger())));
        remove->setEnabled(!m_running);
        connect(remove, &QToolButton::clicked, this, [this, i] {
            if (m_running || i >= m_picked.size())
                return;
            m_picked.removeAt(i);
            drawPicked();
        });
        row->addWidget(remove);
        m_pickedList->addLayout(row);
    }
}

void QuestionArchiveUploadDialog::setRunning(bool running, const QString &progress)
{
    m_running = running;
    m_pick->setEnabled(!running);
    m_cancel->setEnabled(!running);
    m_save->setEnabled(!running);
    m_progressBar->setVisible(running);
    m_progress->setText(progress);
    m_progress->setVisible(running && !progress.isEmpty());
    drawPicked();
}

void QuestionArchiveUploadDialog::tell(const QString &text)
{
    SeftaQuestionParts::notice(this, text, QStringLiteral("تنبيه"), QStringLiteral("حسنًا"));
}

void QuestionArchiveUploadDialog::finish(bool saved)
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *modal = qobject_cast<SeftaModal *>(w)) {
            modal->done(saved);
            return;
        }
}

QCoro::Task<> QuestionArchiveUploadDialog::pickImages()
{
    QPointer<QuestionArchiveUploadDialog> guard(this);
    const QList<ChosenImage> chosen = co_await ImagePicker::instance().pickMany(this, QStringLiteral("اختيار الصفحات"));
    if (!guard || chosen.isEmpty())
        co_return;
    m_picked << chosen;
    drawPicked();
    const qsizetype large = std::count_if(chosen.begin(), chosen.end(), [](const ChosenImage &c) { return c.bytes.size() > kLargeImage; });
    if (large > 0)
        tell(QString::number(large) + QStringLiteral(" صورة أكبر من 5 MB وسيتم ضغطها تلقائياً عند الرفع"));
}

QCoro::Task<> QuestionArchiveUploadDialog::save()
{
    if (m_running)
        co_return;
    if (!m_teacher || !m_course) {
        tell(QStringLiteral("اختر المدرس والمادة/الصف"));
        co_return;
    }
    const QString year = m_year->text().trimmed(), exam = m_exam->text().trimmed();
    if (year.isEmpty() || exam.isEmpty()) {
        tell(QStringLiteral("اكتب السنة الدراسية واسم الامتحان"));
        co_return;
    }
    if (m_picked.isEmpty()) {
        tell(QStringLiteral("اختر صورة واحدة على الأقل"));
        co_return;
    }
    QPointer<QuestionArchiveUploadDialog> guard(this);
    setRunning(true, QStringLiteral("جاري الرفع..."));
    const QList<ChosenImage> files = m_picked;
    const QJsonObject teacher = *m_teacher;
    const QuestionArchiveCourse course = *m_course;
    try {
        QJsonArray images;
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (guard)
                setRunning(true, QStringLiteral("ضغط ورفع الصورة ") + QString::number(i + 1) + QStringLiteral(" من ") + QString::number(files.size()));
            const ExamQuestionArchiveImage page = co_await ExamQuestionArchiveService::uploadImage(files.at(i));
            images.append(page.toMap());
        }
        const QString now = iso::fromDateTime(QDateTime::currentDateTimeUtc());
        QJsonObject record = course.toMap();
        record.insert(QStringLiteral("teacherUid"), QuestionArchivePeriods::teacherUid(teacher));
        record.insert(QStringLiteral("teacherName"), ExamCommitteeService::teacherDisplayName(teacher));
        record.insert(QStringLiteral("academicYear"), year);
        record.insert(QStringLiteral("examLabel"), exam);
        record.insert(QStringLiteral("images"), images);
        record.insert(QStringLiteral("imageCount"), images.size());
        record.insert(QStringLiteral("createdByUid"), SeftaDocumentStore::currentUserId());
        record.insert(QStringLiteral("createdByName"), ExamCommitteeService::committeeName(m_spec.profile));
        record.insert(QStringLiteral("createdAt"), now);
        record.insert(QStringLiteral("updatedAt"), now);
        co_await ExamQuestionArchiveService::create(ExamQuestionArchiveService::newDocumentId(), record);
    } catch (...) {
        const QString error = seftaErrorMessage(std::current_exception());
        if (guard) {
            tell(QStringLiteral("تعذر حفظ الأرشيف: ") + error);
            setRunning(false);
        }
        co_return;
    }
    if (guard)
        finish(true);
}

#include "moc_question_archive_upload_dialog.cpp"
