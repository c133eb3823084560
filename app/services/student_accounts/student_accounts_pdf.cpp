#define POINTERHOLDER_TRANSITION 4

#include "services/student_accounts/student_accounts_pdf.h"

#include "core/coro_copy.h"

#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/pdf/sefta_qpdf.h"
#include "services/students/academic_grade_order.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/student_accounts/student_qr_credentials.h"

#include <QDebug>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <vector>

namespace {

QString textOr(const QJsonObject &o, const QString &key, const QString &missing)
{
    const QJsonValue v = o.value(key);
    return v.isUndefined() || v.isNull() ? missing : json::text(v);
}

// Several finished documents as one: the pages of each, in order.
QByteArray concatenate(const QList<QByteArray> &documents)
{
    if (documents.size() == 1)
        return documents.first();
    const SeftaQpdf::OpenMessages messages{QStringLiteral("تعذر تجميع ملف الحسابات"), QStringLiteral("تعذر تجميع ملف الحسابات")};
    std::unique_ptr<SeftaQpdf::Document> first = SeftaQpdf::open(documents.first(), messages);
    QPDFPageDocumentHelper pages(*first->pdf);
    std::vector<std::unique_ptr<SeftaQpdf::Document>> others;
    try {
        for (qsizetype i = 1; i < documents.size(); ++i) {
            others.push_back(SeftaQpdf::open(documents.at(i), messages));
            for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(*others.back()->pdf).getAllPages())
                pages.addPage(page, false);
        }
    } catch (const std::exception &e) {
        qDebug() << "Student accounts PDF: " << e.what();
        throw SeftaError::state(QStringLiteral("تعذر تجميع ملف الحسابات"));
    }
    return SeftaQpdf::write(*first->pdf);
}

} // namespace

QString StudentAccountsPdf::fileName()
{
    return QStringLiteral("حسابات_الطلاب.pdf");
}

QList<QJsonObject> StudentAccountsPdf::listed(const QList<QJsonObject> &students, const QStringList &schoolIds)
{
    QList<QJsonObject> out;
    for (const QJsonObject &s : students) {
        if (!schoolIds.isEmpty() && !schoolIds.contains(json::text(s.value(QStringLiteral("schoolId")))))
            continue;
        if (s.value(QStringLiteral("isDeleted")).toBool(false) || SeftaDocumentStore::isSoftDeleted(s))
            continue;
        out.append(s);
    }
    return out;
}

QList<StudentAccountsPdf::Group> StudentAccountsPdf::groups(const QList<QJsonObject> &students)
{
    QList<Group> out;
    for (const QJsonObject &s : students) {
        const QString school = textOr(s, QStringLiteral("schoolName"), QStringLiteral("مدرسة غير محددة")).trimmed();
        const QString grade = textOr(s, QStringLiteral("gradeName"), QStringLiteral("صف غير محدد")).trimmed();
        auto it = std::find_if(out.begin(), out.end(), [&](const Group &g) { return g.schoolName == school && g.gradeName == grade; });
        if (it == out.end()) {
            out.append(Group{school, grade, {}});
            it = out.end() - 1;
        }
        it->students.append(s);
    }
    std::stable_sort(out.begin(), out.end(), [](const Group &a, const Group &b) {
        if (a.schoolName != b.schoolName)
            return a.schoolName < b.schoolName;
        return compareAcademicGrades(a.gradeName, b.gradeName) < 0;
    });
    for (Group &g : out)
        std::stable_sort(g.students.begin(), g.students.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return json::text(a.value(QStringLiteral("fullName"))) < json::text(b.value(QStringLiteral("fullName")));
        });
    return out;
}

StudentAccountsPdf::Row StudentAccountsPdf::row(const QJsonObject &student, int index,
                                                const QHash<QString, QString> &passwords)
{
    Row r;
    r.number = QString::number(index);
    r.name = json::text(student.value(QStringLiteral("fullName")));
    QString username;
    QString password;
    if (StudentAccountService::hasAccount(student)) {
        username = json::text(student.value(QStringLiteral("username"))).trimmed();
        password = passwords.value(json::text(student.value(QStringLiteral("_documentId"))));
    }
    r.username = username.isEmpty() ? QStringLiteral("غير منشأ") : username;
    r.password = password.isEmpty() ? QStringLiteral("غير متوفرة") : password;
    if (!username.isEmpty() && !password.isEmpty())
        r.qrText = StudentQrCredentials(username, password).encode();
    return r;
}

QByteArray StudentAccountsPdf::build(const QList<Group> &groups, const QHash<QString, QString> &passwords)
{
    const SeftaPdfPageFormat format = SeftaPdfPageFormat::a4().withMargins(28);
    const QColor grid(0x75, 0x75, 0x75);
    QList<QByteArray> parts;
    for (const Group &g : groups) {
        SeftaPdfDocument doc(format);
        doc.beginPageHeader();
        doc.addParagraph(g.schoolName, SeftaPdfTextStyle::of(18, true, SeftaPdfAlign::Center));
        doc.addSpace(4);
        doc.addParagraph(QStringLiteral("حسابات طلاب ") + g.gradeName, SeftaPdfTextStyle::of(16, true, SeftaPdfAlign::Center));
        doc.addSpace(3);
        doc.addParagraph(QStringLiteral("يمكن للطالب مسح QR من شاشة تسجيل الدخول للدخول مباشرة إلى حسابه."),
                         SeftaPdfTextStyle::of(9, false, SeftaPdfAlign::Center));
        doc.addSpace(10);
        doc.endPageHeader();

        SeftaPdfTable table;
        table.columns = {SeftaPdfColumn{QStringLiteral("ت"), 30, 1, SeftaPdfAlign::Center, {}},
                         SeftaPdfColumn{QStringLiteral("الاسم الثلاثي"), 0, 2.6, SeftaPdfAlign::Center, {}},
                         SeftaPdfColumn{QStringLiteral("اسم المستخدم"), 0, 1.7, SeftaPdfAlign::Center, {}},
                         SeftaPdfColumn{QStringLiteral("كلمة المرور"), 0, 1.6, SeftaPdfAlign::Center, {}},
                         SeftaPdfColumn{QStringLiteral("QR الدخول"), 62, 1, SeftaPdfAlign::Center, {}}};
        table.headerSize = 11;
        table.bodySize = 10;
        table.headerFill = QColor(0xE0, 0xE0, 0xE0);
        table.borderColor = grid;
        table.borderWidth = 0.7;
        table.paddingH = 5;
        table.paddingV = 7;
        int index = 0;
        for (const QJsonObject &s : g.students) {
            const Row r = row(s, ++index, passwords);
            SeftaPdfCell qr;
            if (!r.qrText.isEmpty()) {
                // Drawn big enough that each module is several device pixels at print resolution.
                qr = SeftaPdfCell::picture(StudentQrCode::draw(r.qrText, 400), QSizeF(48, 48), 4);
            } else {
                qr = SeftaPdfCell(QStringLiteral("غير متوفر"));
                qr.size = 8;
            }
            table.rows.append({r.number, r.name, r.username, r.password, qr});
        }
        doc.addTable(table);
        parts.append(doc.toPdf());
    }
    return concatenate(parts);
}

QCoro::Task<> StudentAccountsPdf::exportStudentAccountsPdf(QStringList schoolIds)
{
    QList<QJsonObject> read;
    if (schoolIds.size() == 1) {
        const QJsonObject ofSchool{{QStringLiteral("schoolId"), schoolIds.first()}};
        read = co_await SeftaDocumentStore::where(QStringLiteral("students"), ofSchool);
    }
    else {
        read = co_await SeftaDocumentStore::all(QStringLiteral("students"));
    }
    const QList<QJsonObject> students = listed(read, schoolIds);
    if (students.isEmpty())
        throw SeftaError::state(QStringLiteral("لا يوجد طلاب للتصدير"));
    QStringList withAccount;
    for (const QJsonObject &s : students)
        if (StudentAccountService::hasAccount(s))
            withAccount.append(json::text(s.value(QStringLiteral("_documentId"))));
    const QHash<QString, QString> passwords = co_await StudentAccountService::issuedPasswords(withAccount);
    const QByteArray bytes = build(groups(students), passwords);
    SeftaPdfOutput::LayoutOperation producer = [bytes](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return seftaCopy(bytes); };
    co_await SeftaPdfOutput::layoutPdf(fileName(), std::move(producer));
}
