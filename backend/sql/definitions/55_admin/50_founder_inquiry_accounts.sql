-- The founder and reception account pages of the system administrator: the passes that bring the
-- stored users records of these accounts into their present form, run by the server in one
-- transaction each and refused to everybody but an active system administrator.
--
--   sefta_admin_normalize_founder_accounts_v1()   every founder record in the founder form
--   sefta_admin_convert_inquiry_accounts_v1()     every reception record of the earlier form
--                                                 (role "inquiry") in the present one
--
-- Both answer {"converted": n}, the number of records rewritten; a second run rewrites nothing.
-- Creating these accounts goes through create-user-account, and changing their schools is a merge
-- of the school keys, which the users guard lets only the administrator make (50_accounts).

-- A users record is a founder's: role "founder"; or appRole (accountType when appRole is missing)
-- "founder"; or isFounder true. Texts are compared trimmed, as the sign-in gate compares them.
CREATE OR REPLACE FUNCTION sefta_private.users_record_is_founder(p_data jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT sefta_private.trim_ws(sefta_private.record_text(p_data, 'role')) = 'founder'
      OR sefta_private.trim_ws(CASE WHEN nullif(p_data -> 'appRole', 'null'::jsonb) IS NOT NULL
                                    THEN sefta_private.record_text(p_data, 'appRole')
                                    ELSE sefta_private.record_text(p_data, 'accountType') END) = 'founder'
      OR coalesce(p_data -> 'isFounder' = 'true'::jsonb, false)
$$;

-- ---------------------------------------------------------------------------------------------
-- Founder records that are not in the founder form (role "investor", appRole "founder", isFounder
-- true) get role "investor", appRole and accountType "founder", isFounder true and readOnly true.
-- The administrators' own records are left alone even when they carry a founder mark: the pass
-- must never turn an administrator into an owner.
CREATE OR REPLACE FUNCTION public.sefta_admin_normalize_founder_accounts_v1() RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_count int := 0;
BEGIN
  PERFORM sefta_private.require_super_admin();
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('role', 'investor', 'appRole', 'founder', 'accountType', 'founder',
                                             'isFounder', true, 'readOnly', true, 'updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'users'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND sefta_private.users_record_is_founder(d.data)
     AND NOT (sefta_private.trim_ws(sefta_private.record_text(d.data, 'role')) = 'investor'
              AND sefta_private.trim_ws(sefta_private.record_text(d.data, 'appRole')) = 'founder'
              AND coalesce(d.data -> 'isFounder' = 'true'::jsonb, false))
     AND NOT sefta_private.is_protected_admin_record(d.document_id, d.data)
     AND d.document_id IS DISTINCT FROM auth.uid()::text;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN jsonb_build_object('converted', v_count);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Reception records of the earlier form (role exactly "inquiry", not deleted) become follow-up
-- accounts marked as reception and tied to their own schools only: role "monitor", accountType and
-- appRole "inquiry", readOnly false, no owner links, monitorScopeType "directSchools". Their schools
-- stay as they are.
CREATE OR REPLACE FUNCTION public.sefta_admin_convert_inquiry_accounts_v1() RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_count int := 0;
BEGIN
  PERFORM sefta_private.require_super_admin();
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('role', 'monitor', 'accountType', 'inquiry', 'appRole', 'inquiry',
                                             'readOnly', false, 'monitorInvestorId', '', 'monitorInvestorName', '',
                                             'parentInvestorId', '', 'parentInvestorName', '',
                                             'monitorScopeType', 'directSchools', 'updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'users'
     AND d.data -> 'role' = '"inquiry"'::jsonb
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND NOT sefta_private.is_protected_admin_record(d.document_id, d.data);
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN jsonb_build_object('converted', v_count);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.users_record_is_founder(jsonb), public.sefta_admin_normalize_founder_accounts_v1(),
  public.sefta_admin_convert_inquiry_accounts_v1()
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_admin_normalize_founder_accounts_v1(), public.sefta_admin_convert_inquiry_accounts_v1()
  TO authenticated;
