-- Test-only: the collection the document layer's self-test uses (tests/app). Applied only by a
-- backend started for the tests (sefta-backend --test-rules); never by scripts/apply-migrations or a
-- production start, so no production read pays for these rules.
--
-- sefta_selftest: every signed-in user owns the sub-tree sefta_selftest/<own auth id>[/…] and sees
-- nothing of anyone else's. Two sub-collections narrow the owner's rights so the test can exercise
-- the delete fallbacks:
--   sefta_selftest/<uid>/keep      the owner may read and write but not delete rows;
--   sefta_selftest/<uid>/readonly  the owner may only read (rows are put there by the test's superuser).
-- The owner test is written into each rule rather than called as a function: a rule is evaluated on
-- every row a signed-in list reads, of every collection, and a function call per row (one that sets
-- its own search_path cannot be inlined) would cost every list of the test backend. The caller's id
-- is one sub-select per statement.
DROP POLICY IF EXISTS sefta_selftest_select ON public.sefta_documents;
CREATE POLICY sefta_selftest_select ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING ((starts_with(collection_path, 'sefta_selftest') AND split_part(collection_path, '/', 1) = 'sefta_selftest'
         AND coalesce(split_part(collection_path, '/', 2) = (SELECT auth.uid()::text), false)));

DROP POLICY IF EXISTS sefta_selftest_insert ON public.sefta_documents;
CREATE POLICY sefta_selftest_insert ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK ((starts_with(collection_path, 'sefta_selftest') AND split_part(collection_path, '/', 1) = 'sefta_selftest'
         AND coalesce(split_part(collection_path, '/', 2) = (SELECT auth.uid()::text), false)) AND split_part(collection_path, '/', 3) <> 'readonly');

DROP POLICY IF EXISTS sefta_selftest_update ON public.sefta_documents;
CREATE POLICY sefta_selftest_update ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING ((starts_with(collection_path, 'sefta_selftest') AND split_part(collection_path, '/', 1) = 'sefta_selftest'
         AND coalesce(split_part(collection_path, '/', 2) = (SELECT auth.uid()::text), false)) AND split_part(collection_path, '/', 3) <> 'readonly')
  WITH CHECK ((starts_with(collection_path, 'sefta_selftest') AND split_part(collection_path, '/', 1) = 'sefta_selftest'
         AND coalesce(split_part(collection_path, '/', 2) = (SELECT auth.uid()::text), false)) AND split_part(collection_path, '/', 3) <> 'readonly');

DROP POLICY IF EXISTS sefta_selftest_delete ON public.sefta_documents;
CREATE POLICY sefta_selftest_delete ON public.sefta_documents AS PERMISSIVE FOR DELETE TO authenticated
  USING ((starts_with(collection_path, 'sefta_selftest') AND split_part(collection_path, '/', 1) = 'sefta_selftest'
         AND coalesce(split_part(collection_path, '/', 2) = (SELECT auth.uid()::text), false)) AND split_part(collection_path, '/', 3) NOT IN ('readonly', 'keep'));

-- The former per-row helper of these rules.
DROP FUNCTION IF EXISTS sefta_private.selftest_owner(text);
