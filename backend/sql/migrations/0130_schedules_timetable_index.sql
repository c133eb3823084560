-- A section's save finds the teachers' rows of its timetable by managerScheduleId (to compare and to delete the rows
-- it no longer makes): an index on that field of the schedules rows only.
CREATE INDEX IF NOT EXISTS sefta_documents_schedules_timetable_idx
  ON public.sefta_documents ((data ->> 'managerScheduleId'))
  WHERE collection_path = 'schedules';
