#!/usr/bin/env python3
# Writes the old-format (.xls) class lists the import tests read. Run by hand (needs Debian's python3-xlwt) when they
# change: python3 make_xls_fixtures.py
import datetime
import xlwt

names = ["علي حسين كاظم", "زينب عبد الله محمد", "محمد جاسم لطيف", "آلاء صلاح عبد الإله", "لؤي خليل إسماعيل"]

book = xlwt.Workbook(encoding="utf-8")
notes = book.add_sheet("ملاحظات")
notes.write(0, 0, "قائمة الصف الأول (أ)")
sheet = book.add_sheet("الصف الأول")
sheet.write(0, 0, "ت")
sheet.write(0, 1, "اسم الطالب")
sheet.write(0, 2, "الدرجة")
sheet.write(0, 3, "تاريخ الميلاد")
date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
for i, name in enumerate(names):
    sheet.write(i + 1, 0, i + 1)
    sheet.write(i + 1, 1, name)
    sheet.write(i + 1, 2, 87.5 if i == 0 else 90)
    sheet.write(i + 1, 3, datetime.date(2015, 3, i + 1), date_style)
book.save("class_list.xls")
