-- The sections whose record names a teacher (teacherId) are found through an index of their own: the rules look
-- them up for every signed-in teacher's statement and the realtime checker for every teacher subscriber of a
-- students change, and the lookup through the JSON index read every section of the system.
CREATE INDEX IF NOT EXISTS sefta_documents_sections_teacher_idx
  ON public.sefta_documents ((data ->> 'teacherId'))
  WHERE collection_path = 'sections';

-- The JSON containment index takes each write into its tree at once instead of a list of recent writes that every
-- containment read (a "cs." filter) had to scan whole, up to 4 MB of it on a busy day.
ALTER INDEX public.sefta_documents_data_idx SET (fastupdate = off);
SELECT gin_clean_pending_list('public.sefta_documents_data_idx'::regclass);
