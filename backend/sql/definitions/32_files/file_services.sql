-- The school-file service (lesson files, plan files, result-card templates) and the media service
-- (lesson photos). The services keep the bytes under generated storage keys (the local server in folders of its
-- own, a hosted project's Edge Functions in private buckets); these tables map the keys they hand out to those
-- storage keys and record whose the files are. Clients never reach the tables: every call of the services is
-- answered by public.sefta_file_call_v1 (file_calls.sql), run as the caller, which uses the functions below.
--
-- School files (every call carries the caller's access token):
--   upload "lesson" and "plan": active staff of the school (any role but student, driver and
--     contractor) and the system administrator;
--   upload "resultTemplate": the school's managers and the system administrator;
--   read and link: every active account of the school (students read their lessons' files) and the
--     system administrator. A file belongs to the school it was uploaded for, for good.
-- Media (lesson photos, read by their public address):
--   upload: active staff and the system administrator;
--   delete: the uploader, a manager of a school the uploader belonged to at upload time, and the
--     system administrator.

--
-- Storage quotas (deployment settings in whole megabytes, changed by the service role with
-- sefta_set_deployment_setting_v1; absent or unreadable: the default):
--   storage_quota_account_mb (256)   what one account may have stored: its school files and its photos;
--   storage_quota_school_mb  (4096)  what one school may hold: its school files and the photos of its staff
--                                    (a photo counts for every school its uploader belonged to at upload time).
-- An upload that would pass either is refused with SQLSTATE 53400 and an Arabic message naming the limit; the
-- system administrator's uploads are not limited (they still count for the school). The check and the record are
-- made under one lock per account and per school, so uploads sent at once cannot pass the limit together.

REVOKE ALL ON sefta_private.school_files, sefta_private.media_objects FROM PUBLIC, anon, authenticated;

-- One quota in bytes: the setting in megabytes (1 .. 8796093022207), else the default.
-- (plpgsql: the settings helpers are made by a later area, 50_accounts.)
CREATE OR REPLACE FUNCTION sefta_private.storage_quota_bytes(p_key text, p_default_mb bigint) RETURNS bigint
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v text := sefta_private.trim_ws(sefta_private.deployment_setting(p_key));
BEGIN
  IF v ~ '^[0-9]{1,13}$' AND v::bigint BETWEEN 1 AND 8796093022207 THEN
    RETURN v::bigint * 1048576;
  END IF;
  RETURN p_default_mb * 1048576;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.storage_account_quota_bytes() RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT sefta_private.storage_quota_bytes('storage_quota_account_mb', 256)
$$;

CREATE OR REPLACE FUNCTION sefta_private.storage_school_quota_bytes() RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT sefta_private.storage_quota_bytes('storage_quota_school_mb', 4096)
$$;

-- The bytes an account has stored (school files and photos it uploaded).
CREATE OR REPLACE FUNCTION sefta_private.storage_account_bytes(p_uid uuid) RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce((SELECT sum(f.size_bytes) FROM sefta_private.school_files f WHERE f.uploaded_by = p_uid), 0)
       + coalesce((SELECT sum(m.size_bytes) FROM sefta_private.media_objects m WHERE m.uploaded_by = p_uid), 0)
$$;

-- The bytes a school holds (its school files and the photos of its staff).
CREATE OR REPLACE FUNCTION sefta_private.storage_school_bytes(p_school_id text) RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce((SELECT sum(f.size_bytes) FROM sefta_private.school_files f WHERE f.school_id = p_school_id), 0)
       + coalesce((SELECT sum(m.size_bytes) FROM sefta_private.media_objects m
                    WHERE m.uploader_school_ids @> ARRAY[p_school_id]), 0)
$$;

-- Refuses (53400) an upload of p_size bytes by the caller that would pass the caller's quota or that of one of the
-- schools it counts for; takes the locks that keep the check true until the caller's transaction ends.
CREATE OR REPLACE FUNCTION sefta_private.require_storage_room(p_size bigint, p_school_ids text[]) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_admin boolean := sefta_private.is_super_admin();
  v_quota bigint;
  v_school text;
  v_name text;
BEGIN
  IF v_uid IS NULL THEN
    RAISE EXCEPTION 'not allowed to upload' USING ERRCODE = 'PT403';
  END IF;
  PERFORM pg_advisory_xact_lock(hashtextextended('sefta.storage.account:' || v_uid::text, 0));
  FOR v_school IN SELECT DISTINCT s FROM unnest(coalesce(p_school_ids, '{}'::text[])) s WHERE coalesce(s, '') <> '' ORDER BY s LOOP
    PERFORM pg_advisory_xact_lock(hashtextextended('sefta.storage.school:' || v_school, 0));
  END LOOP;
  IF v_admin THEN
    RETURN;
  END IF;
  v_quota := sefta_private.storage_account_quota_bytes();
  IF sefta_private.storage_account_bytes(v_uid) + p_size > v_quota THEN
    RAISE EXCEPTION USING ERRCODE = '53400',
      MESSAGE = 'بلغت مساحة التخزين المسموح بها لحسابك (' || pg_catalog.pg_size_pretty(v_quota)
                || '). احذف صوراً أو ملفات لم تعد تحتاجها، أو اطلب من مدير النظام رفع الحد.';
  END IF;
  v_quota := sefta_private.storage_school_quota_bytes();
  FOR v_school IN SELECT DISTINCT s FROM unnest(coalesce(p_school_ids, '{}'::text[])) s WHERE coalesce(s, '') <> '' ORDER BY s LOOP
    IF sefta_private.storage_school_bytes(v_school) + p_size > v_quota THEN
      SELECT sefta_private.trim_ws(coalesce(d.data ->> 'name', '')) INTO v_name FROM public.sefta_documents d
       WHERE d.collection_path = 'schools' AND d.document_id = v_school;
      RAISE EXCEPTION USING ERRCODE = '53400',
        MESSAGE = 'بلغت مساحة التخزين المسموح بها للمدرسة' || coalesce(' "' || nullif(v_name, '') || '"', '') || ' ('
                  || pg_catalog.pg_size_pretty(v_quota) || '). احذفوا صوراً أو ملفات لم تعد تحتاجونها، أو اطلبوا من مدير النظام رفع الحد.';
    END IF;
  END LOOP;
END
$$;

-- Whether the caller may upload a school file of this kind for this school.
CREATE OR REPLACE FUNCTION sefta_private.school_file_may_upload(p_school_id text, p_kind text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT sefta_private.is_super_admin()
      OR (p_kind IN ('lesson', 'plan') AND sefta_private.caller_is_school_staff(p_school_id))
      OR (p_kind = 'resultTemplate' AND sefta_private.caller_is_active()
          AND sefta_private.caller_role() = 'manager' AND sefta_private.in_caller_schools(p_school_id))
$$;

-- Whether the caller may upload photos.
CREATE OR REPLACE FUNCTION sefta_private.media_may_upload() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT sefta_private.is_super_admin()
      OR (sefta_private.caller_is_active()
          AND sefta_private.caller_role() IN ('manager', 'teacher', 'monitor', 'inquiry', 'investor', 'founder', 'examCommittee'))
$$;

-- Records an uploaded school file for the caller; PT403 when the caller may not upload it.
CREATE OR REPLACE FUNCTION sefta_private.school_file_register(p_key text, p_school_id text, p_kind text, p_name text,
                                                              p_content_type text, p_size bigint, p_blob_key text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_created timestamptz;
BEGIN
  IF NOT sefta_private.school_file_may_upload(p_school_id, p_kind) THEN
    RAISE EXCEPTION 'not allowed to upload files for this school' USING ERRCODE = 'PT403';
  END IF;
  PERFORM sefta_private.require_storage_room(p_size, ARRAY[p_school_id]);
  INSERT INTO sefta_private.school_files (key, school_id, kind, name, content_type, size_bytes, blob_key, uploaded_by)
  VALUES (p_key, p_school_id, p_kind, p_name, p_content_type, p_size, p_blob_key, auth.uid())
  RETURNING created_at INTO v_created;
  RETURN jsonb_build_object('key', p_key, 'name', p_name, 'schoolId', p_school_id, 'kind', p_kind, 'size', p_size,
                            'contentType', p_content_type,
                            'createdAt', to_char(v_created AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));
END
$$;

-- The stored file behind a key, when the caller may read it: no row when there is no such file,
-- PT403 when it belongs to a school outside the caller's scope.
CREATE OR REPLACE FUNCTION sefta_private.school_file_lookup(p_key text)
RETURNS TABLE (blob_key text, name text, content_type text, size_bytes bigint)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_file sefta_private.school_files%ROWTYPE;
BEGIN
  SELECT * INTO v_file FROM sefta_private.school_files f WHERE f.key = p_key;
  IF NOT FOUND THEN
    RETURN;
  END IF;
  IF NOT (sefta_private.is_super_admin()
          OR (sefta_private.caller_is_active() AND sefta_private.in_caller_schools(v_file.school_id))) THEN
    RAISE EXCEPTION 'not allowed to read files of this school' USING ERRCODE = 'PT403';
  END IF;
  RETURN QUERY SELECT v_file.blob_key, v_file.name, v_file.content_type, v_file.size_bytes;
END
$$;

-- Records an uploaded photo for the caller; PT403 when the caller may not upload.
CREATE OR REPLACE FUNCTION sefta_private.media_register(p_key text, p_content_type text, p_size bigint, p_blob_key text)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.media_may_upload() THEN
    RAISE EXCEPTION 'not allowed to upload media' USING ERRCODE = 'PT403';
  END IF;
  PERFORM sefta_private.require_storage_room(p_size, sefta_private.caller_school_ids());
  INSERT INTO sefta_private.media_objects (key, content_type, size_bytes, blob_key, uploaded_by, uploader_school_ids)
  VALUES (p_key, p_content_type, p_size, p_blob_key, auth.uid(), sefta_private.caller_school_ids());
END
$$;

-- Removes a photo for the caller and answers its storage key; null when there is no such photo,
-- PT403 when the caller may not remove it.
CREATE OR REPLACE FUNCTION sefta_private.media_delete(p_key text)
RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_obj sefta_private.media_objects%ROWTYPE;
BEGIN
  SELECT * INTO v_obj FROM sefta_private.media_objects m WHERE m.key = p_key FOR UPDATE;
  IF NOT FOUND THEN
    RETURN NULL;
  END IF;
  IF NOT (sefta_private.is_super_admin()
          OR (sefta_private.caller_is_active()
              AND (v_obj.uploaded_by = auth.uid()
                   OR (sefta_private.caller_role() = 'manager' AND sefta_private.caller_school_ids() && v_obj.uploader_school_ids)))) THEN
    RAISE EXCEPTION 'not allowed to remove this photo' USING ERRCODE = 'PT403';
  END IF;
  DELETE FROM sefta_private.media_objects m WHERE m.key = p_key;
  RETURN v_obj.blob_key;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.storage_quota_bytes(text, bigint), sefta_private.storage_account_quota_bytes(),
  sefta_private.storage_school_quota_bytes(), sefta_private.storage_account_bytes(uuid),
  sefta_private.storage_school_bytes(text), sefta_private.require_storage_room(bigint, text[]) FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION sefta_private.school_file_register(text, text, text, text, text, bigint, text),
  sefta_private.school_file_lookup(text), sefta_private.media_register(text, text, bigint, text),
  sefta_private.media_delete(text), sefta_private.school_file_may_upload(text, text), sefta_private.media_may_upload()
  FROM PUBLIC, anon, authenticated;
