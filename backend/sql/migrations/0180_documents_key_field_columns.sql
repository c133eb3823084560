-- The data fields lists filter on most (the school, the section and the student a record belongs to)
-- are also kept as plain columns, computed by the database from data and never written by anyone.
--
-- Why columns: row-level security evaluates the table's rules before any condition of the request
-- that could reveal something about rows the caller may not read. A comparison of a column with a
-- value cannot (PostgreSQL marks text equality leak-proof), so it is applied first and through an
-- index; a comparison of data ->> 'schoolId' is a JSON function call, which PostgreSQL must apply
-- after the rules, on every row of the collection, with no index. The server turns a request's
-- filter or order on data->>schoolId, data->>sectionId or data->>studentId into the column: the
-- values are the same by construction, so the answer is the same.
ALTER TABLE public.sefta_documents
  ADD COLUMN IF NOT EXISTS school_id text GENERATED ALWAYS AS (data ->> 'schoolId') STORED,
  ADD COLUMN IF NOT EXISTS section_id text GENERATED ALWAYS AS (data ->> 'sectionId') STORED,
  ADD COLUMN IF NOT EXISTS student_id text GENERATED ALWAYS AS (data ->> 'studentId') STORED;

-- A school's records of one collection, in the order the document store pages them: the page needs
-- no sort.
CREATE INDEX IF NOT EXISTS sefta_documents_school_created_idx
  ON public.sefta_documents (collection_path, school_id, created_at, document_id, path);
CREATE INDEX IF NOT EXISTS sefta_documents_section_idx
  ON public.sefta_documents (collection_path, section_id) WHERE section_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS sefta_documents_student_idx
  ON public.sefta_documents (collection_path, student_id) WHERE student_id IS NOT NULL;
