-- Behaviour notes stored before the server resolved their writer's name: a note whose teacherName, sentByName and
-- createdByName name nobody (missing, blank or the generic "الإدارة") takes createdByName from the users record of
-- its createdBy, else sentByUid, else teacherId (fullName, else name, trimmed), when that record names someone.
-- New writes get the same from the trigger of definitions/77_teacher_workspace. Self-contained: it runs before the
-- definitions on a new database, where it finds no notes.
WITH notes AS (
  SELECT n.path,
         coalesce(nullif(btrim(n.data ->> 'createdBy'), ''), nullif(btrim(n.data ->> 'sentByUid'), ''),
                  nullif(btrim(n.data ->> 'teacherId'), '')) AS writer
    FROM public.sefta_documents n
   WHERE n.collection_path = 'behavior_notes'
     AND jsonb_typeof(n.data) = 'object'
     AND coalesce(nullif(btrim(n.data ->> 'teacherName'), ''), 'الإدارة') = 'الإدارة'
     AND coalesce(nullif(btrim(n.data ->> 'sentByName'), ''), 'الإدارة') = 'الإدارة'
     AND coalesce(nullif(btrim(n.data ->> 'createdByName'), ''), 'الإدارة') = 'الإدارة'
), names AS (
  SELECT notes.path,
         btrim(coalesce(nullif(btrim(u.data ->> 'fullName'), ''), u.data ->> 'name', '')) AS name
    FROM notes
    JOIN public.sefta_documents u ON u.path = 'users/' || notes.writer
   WHERE notes.writer IS NOT NULL
     AND coalesce(u.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
)
UPDATE public.sefta_documents d
   SET data = d.data || jsonb_build_object('createdByName', names.name)
  FROM names
 WHERE d.path = names.path AND names.name <> '';
