-- The JSON containment index (for data @> … reads of the service role and the server's own procedures) leaves out
-- the attendance records. They are most of the table (a record per student and school day) and each puts a dozen
-- keys into the index, so a day's register of a whole school spent a third of its write there; no read of attendance
-- goes by containment alone (the school, section and student columns and the attendance indexes serve them). A read
-- that names another collection (collection_path = '…') is served as before. Built before the whole index goes;
-- run again, it finds the narrower index in place and leaves it.
DO $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_index i
              WHERE i.indexrelid = to_regclass('public.sefta_documents_data_idx') AND i.indpred IS NULL) THEN
    ALTER INDEX public.sefta_documents_data_idx RENAME TO sefta_documents_data_whole_idx;
  END IF;
END
$$;
CREATE INDEX IF NOT EXISTS sefta_documents_data_idx ON public.sefta_documents USING gin (data jsonb_path_ops)
  WITH (fastupdate = off) WHERE collection_path <> 'attendance';
DROP INDEX IF EXISTS public.sefta_documents_data_whole_idx;
