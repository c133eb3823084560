-- Student attendance (collection attendance) is read by school and day: the manager's register and absent list
-- (one school, one day), the monitor's day view (the monitor's schools, one day) and the month summaries (one
-- school, a range of days). One expression index serves all of them and the rules' school test.
CREATE INDEX IF NOT EXISTS sefta_documents_attendance_school_date_idx
  ON public.sefta_documents ((data ->> 'schoolId'), (data ->> 'date'))
  WHERE collection_path = 'attendance';
-- A student's own record list (the student's attendance page) follows the student id.
CREATE INDEX IF NOT EXISTS sefta_documents_attendance_student_idx
  ON public.sefta_documents ((data ->> 'studentId'))
  WHERE collection_path = 'attendance';
