-- The students' kept platform passwords (moved out of the documents by the rules in
-- definitions/70_students), and the indexes every roster read uses.

CREATE TABLE IF NOT EXISTS sefta_private.student_platform_passwords (
  path text PRIMARY KEY,
  platform_password text NOT NULL,
  updated_at timestamptz NOT NULL DEFAULT now()
);

-- Students are found by section, school and id on every roster read.
CREATE INDEX IF NOT EXISTS sefta_documents_students_section_idx
  ON public.sefta_documents ((data ->> 'sectionId')) WHERE collection_path = 'students';
CREATE INDEX IF NOT EXISTS sefta_documents_students_school_idx
  ON public.sefta_documents ((data ->> 'schoolId')) WHERE collection_path = 'students';
