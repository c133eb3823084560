-- The figures of the administrator's database-usage card, measured by the server, for an active
-- system administrator only:
--   databaseBytes   pg_database_size of this database
--   documentsBytes  the document table with its indexes and TOAST
--   storageBytes    the bytes of stored files: storage objects, school files and media
--   quotaBytes      system_settings/database_usage.quotaBytes when it is a whole number above 0,
--                   else 500 MB (524288000)
--   accountStorageQuotaBytes, schoolStorageQuotaBytes  the storage quotas of one account and of one school
--                   (deployment settings, definitions/32_files)
--   largestAccountStorageBytes, largestSchoolStorageBytes  what the account and the school that store the most hold
--   documentsCount, usersCount, studentsCount, teachersCount  live documents (soft-deleted ones not
--                   counted): all, users, students, users of role teacher
--   checkedAt       when it was measured (UTC ISO-8601)
CREATE OR REPLACE FUNCTION public.sefta_system_usage() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_quota jsonb;
  v_quota_bytes bigint := 524288000;
  v_storage bigint := 0;
  v_counts record;
BEGIN
  PERFORM sefta_private.require_super_admin();
  SELECT d.data -> 'quotaBytes' INTO v_quota FROM public.sefta_documents d
   WHERE d.path = 'system_settings/database_usage' AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF jsonb_typeof(v_quota) = 'number' AND (v_quota #>> '{}') ~ '^[0-9]{1,19}$'
     AND (v_quota #>> '{}')::numeric BETWEEN 1 AND 9223372036854775807 THEN
    v_quota_bytes := (v_quota #>> '{}')::bigint;
  END IF;
  v_storage := coalesce((SELECT sum(CASE WHEN (o.metadata ->> 'size') ~ '^[0-9]{1,18}$' THEN (o.metadata ->> 'size')::bigint ELSE 0 END)
                           FROM storage.objects o), 0)
             + coalesce((SELECT sum(f.size_bytes) FROM sefta_private.school_files f), 0)
             + coalesce((SELECT sum(m.size_bytes) FROM sefta_private.media_objects m), 0);
  SELECT count(*) AS documents,
         count(*) FILTER (WHERE d.collection_path = 'users') AS users,
         count(*) FILTER (WHERE d.collection_path = 'students') AS students,
         count(*) FILTER (WHERE d.collection_path = 'users' AND d.data ->> 'role' = 'teacher') AS teachers
    INTO v_counts
    FROM public.sefta_documents d
   WHERE coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN jsonb_build_object(
    'databaseBytes', pg_database_size(current_database()),
    'documentsBytes', pg_total_relation_size('public.sefta_documents'),
    'storageBytes', v_storage,
    'quotaBytes', v_quota_bytes,
    'accountStorageQuotaBytes', sefta_private.storage_account_quota_bytes(),
    'schoolStorageQuotaBytes', sefta_private.storage_school_quota_bytes(),
    'largestAccountStorageBytes', coalesce((SELECT max(a.bytes) FROM (
        SELECT sum(u.size_bytes) AS bytes FROM (
          SELECT f.uploaded_by, f.size_bytes FROM sefta_private.school_files f
          UNION ALL SELECT m.uploaded_by, m.size_bytes FROM sefta_private.media_objects m) u
        GROUP BY u.uploaded_by) a), 0),
    'largestSchoolStorageBytes', coalesce((SELECT max(a.bytes) FROM (
        SELECT sum(u.size_bytes) AS bytes FROM (
          SELECT f.school_id, f.size_bytes FROM sefta_private.school_files f
          UNION ALL SELECT s.school_id, m.size_bytes FROM sefta_private.media_objects m,
                           unnest(m.uploader_school_ids) AS s(school_id)) u
        GROUP BY u.school_id) a), 0),
    'documentsCount', v_counts.documents,
    'usersCount', v_counts.users,
    'studentsCount', v_counts.students,
    'teachersCount', v_counts.teachers,
    'checkedAt', sefta_private.iso_utc_text(clock_timestamp()));
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_system_usage() FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_system_usage() TO authenticated;
