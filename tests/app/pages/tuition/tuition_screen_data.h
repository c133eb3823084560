/*
 * Builds the JSON documents of one sample school, its students, grades and payment schedule, for
 * pages that would otherwise read them from the backend. The functions keep no state and return
 * new objects on each call, so a caller may change what it gets. They are tied together by plain
 * text: the school id and the grade names must be spelled the same in each, and the fees per grade
 * in the schedule equal those of the active students.
 */
#pragma once

// A small school for the accounts pages' tests and screenshots: two grades with sections, a discounted and a settled
// student, a pending and a returned intake, and a student the school deleted.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace tuition_screens {

// Fills in an active student of the sample school and then lays extra over it. An empty section
// gives an empty sectionId; otherwise the id is "sec-" and the section's name, so sections of the
// same name in two grades share one id.
inline QJsonObject student(const QString &id, const QString &name, const QString &grade, const QString &section, double fee,
                           double paid, const QJsonObject &extra = {})
{
    QJsonObject s{{"_documentId", id}, {"fullName", name}, {"schoolId", "school-noor"}, {"schoolName", "مدرسة النور الأهلية"},
                  {"gradeName", grade}, {"sectionName", section}, {"sectionId", section.isEmpty() ? QString() : "sec-" + section},
                  {"registrationStatus", "active"}, {"tuitionFee", fee}, {"tuitionPaid", paid}};
    // insert replaces a key that is already there, so extra wins. That is how st-5 turns from
    // active to pending_manager.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s.insert(it.key(), it.value());
    return s;
}

// For st-2 the discount is 10 percent of 1500000, or 150000, which leaves 750000 after the 600000
// paid. st-3 has paid exactly the fee. st-7 has no grade or section of its own, just the previous
// ones under separate keys.
inline QList<QJsonObject> schoolStudents()
{
    return {
        student("st-1", "أحمد علي حسين", "الأول المتوسط", "أ", 1500000, 500000, {{"lastPaymentAt", "2026-02-10T09:00:00Z"}}),
        student("st-2", "زينب كريم عباس", "الأول المتوسط", "أ", 1500000, 600000,
                {{"tuitionDiscountEnabled", true}, {"tuitionDiscountType", "percent"}, {"tuitionDiscountValue", 10},
                 {"tuitionDiscountNote", "خصم أخوة"}, {"userUid", "u-2"}, {"username", "noor12"}}),
        student("st-3", "محمد جاسم", "الأول المتوسط", "ب", 1500000, 1500000),
        student("st-4", "سارة حيدر", "الثاني المتوسط", "أ", 1800000, 0),
        student("st-5", "علي ناصر", "الأول المتوسط", "", 1500000, 0,
                {{"registrationStatus", "pending_manager"}, {"managerApprovalStatus", "pending"}, {"pendingManagerAssignment", true}}),
        student("st-6", "حسن فاضل", "الثاني المتوسط", "", 0, 0,
                {{"registrationStatus", "returned_to_accounts"}, {"managerApprovalStatus", "returned"},
                 {"managerReturnReason", "الاسم الثلاثي ناقص"}}),
        student("st-7", "مريم سالم", "", "", 1200000, 300000,
                {{"isDeleted", true}, {"deletedPreviousSectionName", "ج"}, {"deletedPreviousGradeName", "الثالث المتوسط"}}),
    };
}

inline QList<QJsonObject> schools()
{
    return {QJsonObject{{"_documentId", "school-fajr"}, {"name", "ثانوية الفجر للبنين"}},
            QJsonObject{{"_documentId", "school-noor"}, {"name", "مدرسة النور الأهلية"}}};
}

// Both receipt orientations are set. The third grade has no fee here, although gradeDocuments()
// lists it, which gives a grade without an amount.
inline QJsonObject schedule()
{
    return {{"schoolId", "school-noor"}, {"accountantName", "محمد عبد الله"},
            {"dates", QJsonArray{"2026-01-15T09:00:00Z", "2026-03-15T09:00:00Z"}},
            {"tuitionByGrade", QJsonObject{{"الأول المتوسط", 1500000}, {"الثاني المتوسط", 1800000}}},
            {"receiptA4Orientation", "portrait"}, {"receiptA5Orientation", "landscape"}};
}

// Each entry is marked as a grade header, and the names are the keys used in tuitionByGrade.
inline QList<QJsonObject> gradeDocuments()
{
    return {QJsonObject{{"name", "الأول المتوسط"}, {"isGradeHeader", true}}, QJsonObject{{"name", "الثاني المتوسط"}, {"isGradeHeader", true}},
            QJsonObject{{"name", "الثالث المتوسط"}, {"isGradeHeader", true}}};
}

} // namespace tuition_screens
