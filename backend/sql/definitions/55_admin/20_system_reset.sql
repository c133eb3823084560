-- The system reset: the school data of the whole installation and every users record but the
-- caller's own, in one transaction, for an active system administrator only (the stored role of the
-- caller's own record decides). Either everything named is gone or, on any failure, nothing is.
--
-- Emptied (every document whose collection path starts with one of them, sub-collections included):
-- attendance, behavior_notes, grades, lesson_plans, marks, notifications, schedules, schools,
-- sections, students, tuition_payments. Other collections stay.
-- The users records of everybody else go, with their stored password hashes and their sign-in
-- accounts (a deleted profile must not leave credentials that still open the backend); the first
-- start's own account is never deleted. The caller's record is rewritten as the system administrator
-- without schools.
-- Returns {"collections": {name: deleted rows}, "users": n, "accounts": n}.
CREATE OR REPLACE FUNCTION public.sefta_admin_reset_system_v1() RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_path text;
  v_stored jsonb;
  v_collection text;
  v_count bigint;
  v_counts jsonb := '{}'::jsonb;
  v_users bigint := 0;
  v_accounts bigint := 0;
  v_email text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  PERFORM sefta_private.require_super_admin();
  -- One reset at a time.
  PERFORM pg_advisory_xact_lock(727110);
  v_path := 'users/' || v_uid::text;
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;

  FOREACH v_collection IN ARRAY ARRAY['attendance', 'behavior_notes', 'grades', 'lesson_plans', 'marks', 'notifications',
                                      'schedules', 'schools', 'sections', 'students', 'tuition_payments'] LOOP
    DELETE FROM public.sefta_documents d
     WHERE d.collection_path = v_collection OR d.collection_path LIKE v_collection || '/%';
    GET DIAGNOSTICS v_count = ROW_COUNT;
    v_counts := v_counts || jsonb_build_object(v_collection, v_count);
  END LOOP;

  -- The sign-in accounts of the profiles that go: the document id or the uid the record names.
  WITH gone AS (
    DELETE FROM public.sefta_documents d
     WHERE d.collection_path = 'users' AND d.path <> v_path
     RETURNING d.path, d.document_id, d.data
  ), hashes AS (
    DELETE FROM sefta_private.user_password_hashes h USING gone g WHERE h.path = g.path RETURNING 1
  ), ids AS (
    SELECT DISTINCT lower(x.id)::uuid AS id
      FROM gone g, LATERAL (VALUES (g.document_id), (sefta_private.record_text(g.data, 'uid')),
                                   (sefta_private.record_text(g.data, 'userUid'))) AS x(id)
     WHERE sefta_private.looks_like_uuid(x.id)
  ), accounts AS (
    DELETE FROM auth.users u USING ids
     WHERE u.id = ids.id AND u.id <> v_uid AND NOT sefta_private.is_first_start_account(u.id)
     RETURNING 1
  )
  SELECT (SELECT count(*) FROM gone), (SELECT count(*) FROM accounts), (SELECT count(*) FROM hashes)
    INTO v_users, v_accounts, v_count;

  v_email := sefta_private.auth_email_of(v_uid::text);
  v_stored := coalesce(v_stored, '{}'::jsonb);
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES (v_path, 'users', v_uid::text,
          (v_stored - 'schoolId' - 'schoolName' - '_deleted' - '_deletedAt' - '_deletedBy') || jsonb_build_object(
            'uid', v_uid::text,
            'email', coalesce(nullif(v_email, ''), nullif(sefta_private.record_text(v_stored, 'email'), ''), ''),
            'username', sefta_private.record_text(v_stored, 'username'),
            'name', coalesce(nullif(sefta_private.record_text(v_stored, 'name'), ''), 'مدير النظام'),
            'fullName', coalesce(nullif(sefta_private.record_text(v_stored, 'fullName'), ''), 'مدير النظام'),
            'role', 'superAdmin', 'isActive', true, 'mustChangePassword', false,
            'schoolIds', '[]'::jsonb, 'schoolNames', '[]'::jsonb, 'updatedAt', v_now),
          clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;

  RETURN jsonb_build_object('collections', v_counts, 'users', v_users, 'accounts', v_accounts);
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_admin_reset_system_v1() FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_admin_reset_system_v1() TO authenticated;
