-- Test-only: a fault injected into the delete of a school with all its data. A record whose data holds
-- "_testFailCascade": true cannot be deleted or changed by anyone; a cascade that reaches it fails half-way, and the
-- test checks that nothing of the cascade stayed done.
CREATE OR REPLACE FUNCTION sefta_private.test_fail_cascade() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = 'XX000', MESSAGE = 'injected fault: ' || OLD.path;
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.test_fail_cascade() FROM PUBLIC, anon, authenticated;

DROP TRIGGER IF EXISTS sefta_test_fail_cascade ON public.sefta_documents;
CREATE TRIGGER sefta_test_fail_cascade BEFORE UPDATE OR DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.data @> '{"_testFailCascade": true}'::jsonb) EXECUTE FUNCTION sefta_private.test_fail_cascade();
