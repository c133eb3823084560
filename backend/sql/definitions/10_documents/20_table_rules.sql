-- Who reaches the document table at all, the rules every row passes, and the server's created_at.
--
-- Access model: row-level security is on and forced (migration 0001). anon has no rights on the table
-- at all. authenticated callers pass two kinds of policy:
--   * restrictive policies every row must pass: the caller's account is active;
--   * permissive policies, one or more per collection (the first segment of collection_path),
--     of which at least one must pass. A collection without a policy is closed.
-- The system administrator (role superAdmin in the caller's own users document) passes everywhere.
-- service_role bypasses row-level security (it is the server's own key, never shipped to clients).
-- Each area's definitions add the policies of the collections it owns, using the helpers of
-- 10_rule_helpers.sql.

REVOKE ALL ON public.sefta_documents FROM PUBLIC, anon, authenticated;
GRANT SELECT, DELETE ON public.sefta_documents TO authenticated;
GRANT INSERT (path, collection_path, document_id, data, updated_at),
      UPDATE (path, collection_path, document_id, data, updated_at)
  ON public.sefta_documents TO authenticated;
GRANT ALL ON public.sefta_documents TO service_role;

-- Procedures are granted one by one: nothing new is executable by everyone. (Per-schema default
-- privileges cannot take back the global EXECUTE for PUBLIC, hence the global form; the second line
-- takes back what a hosted project's defaults grant to its API roles in public.) Every definition
-- file still revokes and grants each of its functions explicitly, so the rule does not rest on defaults.
ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE EXECUTE ON FUNCTIONS FROM anon, authenticated;

REVOKE ALL ON SCHEMA sefta_private FROM PUBLIC;
GRANT USAGE ON SCHEMA sefta_private TO authenticated, service_role;

DROP TRIGGER IF EXISTS sefta_documents_created_at ON public.sefta_documents;
CREATE TRIGGER sefta_documents_created_at BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW EXECUTE FUNCTION sefta_private.keep_created_at();

DROP POLICY IF EXISTS sefta_active_accounts_only ON public.sefta_documents;
CREATE POLICY sefta_active_accounts_only ON public.sefta_documents AS RESTRICTIVE FOR ALL TO authenticated
  USING ((SELECT sefta_private.caller_is_active()))
  WITH CHECK ((SELECT sefta_private.caller_is_active()));

DROP POLICY IF EXISTS sefta_super_admin_all ON public.sefta_documents;
CREATE POLICY sefta_super_admin_all ON public.sefta_documents AS PERMISSIVE FOR ALL TO authenticated
  USING ((SELECT sefta_private.is_super_admin()))
  WITH CHECK ((SELECT sefta_private.is_super_admin()));
