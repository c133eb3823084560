-- Test-only: a fault half-way through a delete. Deleting a document whose data holds
-- seftaTestFailOnDelete true fails, whoever deletes it, so a test can show that a procedure that
-- deletes many records in one transaction leaves all of them when one of its deletes fails.
CREATE OR REPLACE FUNCTION sefta_private.test_fail_on_marked_delete() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
BEGIN
  IF OLD.data -> 'seftaTestFailOnDelete' = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = 'XX000', MESSAGE = 'test fault: this record refuses to be deleted';
  END IF;
  RETURN OLD;
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.test_fail_on_marked_delete() FROM PUBLIC, anon, authenticated;

DROP TRIGGER IF EXISTS sefta_documents_test_delete_fault ON public.sefta_documents;
CREATE TRIGGER sefta_documents_test_delete_fault BEFORE DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.data ? 'seftaTestFailOnDelete') EXECUTE FUNCTION sefta_private.test_fail_on_marked_delete();
