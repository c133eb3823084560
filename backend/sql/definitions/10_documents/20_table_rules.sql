-- Who reaches the document table at all, the rules every row passes, and the server's created_at.
--
-- Access model: row-level security is on and forced (migration 0001). anon has no rights on the table
-- at all. authenticated callers pass two kinds of policy:
--   * restrictive policies every row must pass: the caller's account is active (and no hidden student);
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

-- Every document a client writes is bounded: a document written through the API roles holds at most
-- 2 MB of JSON text (what the application stores is far smaller; pictures and files go to storage).
-- Together with the collection rules (a student, say, writes only their own users record) no signed-in
-- user can fill the database. The server's own procedures and the service role are not limited here.
CREATE OR REPLACE FUNCTION sefta_private.limit_document_size() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
BEGIN
  IF current_user IN ('anon', 'authenticated') AND octet_length(NEW.data::text) > 2097152 THEN
    RAISE EXCEPTION USING ERRCODE = 'PT413',
      MESSAGE = 'حجم المستند يتجاوز الحد المسموح (2 ميغابايت)',
      DETAIL = format('%s: %s bytes of JSON, at most 2097152', NEW.path, octet_length(NEW.data::text));
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.limit_document_size() FROM PUBLIC, anon, authenticated;

-- Named to fire before the other row triggers (they fire in name order): an oversized row is refused
-- before any rule spends time on it.
DROP TRIGGER IF EXISTS sefta_documents_0_size ON public.sefta_documents;
CREATE TRIGGER sefta_documents_0_size BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (current_user IN ('anon', 'authenticated')) EXECUTE FUNCTION sefta_private.limit_document_size();

-- The restrictive rule every row and every write passes, sefta_active_accounts_only (the caller's account may act,
-- and the caller is no hidden student), is made in definitions/70_students/students_rules.sql, after the helpers
-- it needs; all definitions run in one transaction.

-- The role alone: every row and every write must also pass sefta_active_accounts_only above, so this
-- is is_super_admin() without its second reading of the caller's account (one per statement, and one
-- per subscriber group of each realtime change).
DROP POLICY IF EXISTS sefta_super_admin_all ON public.sefta_documents;
CREATE POLICY sefta_super_admin_all ON public.sefta_documents AS PERMISSIVE FOR ALL TO authenticated
  USING ((SELECT sefta_private.caller_role()) = 'superAdmin')
  WITH CHECK ((SELECT sefta_private.caller_role()) = 'superAdmin');
