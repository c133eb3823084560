-- The document layer's self-test collection (sefta_selftest) and its rules are test-only now
-- (backend/sql/test, applied by a backend started for the tests). A database that got them from an
-- earlier version of migration 0040 loses them here: its readers no longer pay for those rules.
DROP POLICY IF EXISTS sefta_selftest_select ON public.sefta_documents;
DROP POLICY IF EXISTS sefta_selftest_insert ON public.sefta_documents;
DROP POLICY IF EXISTS sefta_selftest_update ON public.sefta_documents;
DROP POLICY IF EXISTS sefta_selftest_delete ON public.sefta_documents;
DROP FUNCTION IF EXISTS sefta_private.selftest_owner(text);
