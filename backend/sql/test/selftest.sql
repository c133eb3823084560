-- Test-only: the collection the document layer's self-test uses (tests/app). Applied only by a
-- backend started for the tests (sefta-backend --test-rules); never by scripts/apply-migrations or a
-- production start, so no production read pays for these rules.
--
-- sefta_selftest: every signed-in user owns the sub-tree sefta_selftest/<own auth id>[/…] and sees
-- nothing of anyone else's. Two sub-collections narrow the owner's rights so the test can exercise
-- the delete fallbacks:
--   sefta_selftest/<uid>/keep      the owner may read and write but not delete rows;
--   sefta_selftest/<uid>/readonly  the owner may only read (rows are put there by the test's superuser).
CREATE OR REPLACE FUNCTION sefta_private.selftest_owner(p_collection_path text) RETURNS boolean
LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT sefta_private.collection_of(p_collection_path) = 'sefta_selftest'
     AND auth.uid() IS NOT NULL
     AND split_part(p_collection_path, '/', 2) = auth.uid()::text
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.selftest_owner(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.selftest_owner(text) TO authenticated;

DROP POLICY IF EXISTS sefta_selftest_select ON public.sefta_documents;
CREATE POLICY sefta_selftest_select ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (sefta_private.selftest_owner(collection_path));

DROP POLICY IF EXISTS sefta_selftest_insert ON public.sefta_documents;
CREATE POLICY sefta_selftest_insert ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (sefta_private.selftest_owner(collection_path) AND split_part(collection_path, '/', 3) <> 'readonly');

DROP POLICY IF EXISTS sefta_selftest_update ON public.sefta_documents;
CREATE POLICY sefta_selftest_update ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (sefta_private.selftest_owner(collection_path) AND split_part(collection_path, '/', 3) <> 'readonly')
  WITH CHECK (sefta_private.selftest_owner(collection_path) AND split_part(collection_path, '/', 3) <> 'readonly');

DROP POLICY IF EXISTS sefta_selftest_delete ON public.sefta_documents;
CREATE POLICY sefta_selftest_delete ON public.sefta_documents AS PERMISSIVE FOR DELETE TO authenticated
  USING (sefta_private.selftest_owner(collection_path) AND split_part(collection_path, '/', 3) NOT IN ('readonly', 'keep'));
