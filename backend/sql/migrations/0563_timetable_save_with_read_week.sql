-- A section's timetable save now carries the week its editor read (sefta_save_student_schedule_v2, p_read), so a
-- save made on an old copy is refused instead of undoing another editor's week; the save without it goes.
DROP FUNCTION IF EXISTS public.sefta_save_student_schedule_v1(text, jsonb, jsonb);
