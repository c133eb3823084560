-- A school's board of distinguished graduates (collection distinguished_students) and the photos of its entries,
-- kept by the profile-photo server function in sefta_private.profile_photos (kind "distinguished_students", id =
-- the entry's id), never in the document table.
--
-- Reading:  the school's active accounts of every role (its students included: every entry is published) and the
--           system administrator. A photo is read by whoever reads an entry that shows it, and by its uploader.
-- Writing:  an active manager of the school (or the administrator) adds an entry whole, once: its id is
--           "<microseconds>_<the writer's uid>", imageId is the id, the photo is already stored by the writer, the
--           name is not blank, the average lies in 0-100 and the year in 2000-2100, createdBy is the writer.
--           Entries are never edited. The school's managers and the administrator delete them.
-- Photos:   stored by an active manager (or the administrator) under an id ending in their own uid; replaced only by
--           their uploader; deleted by their uploader, the administrator or a manager of the school of the entry that
--           showed them, and only once no entry shows them any more.

CREATE OR REPLACE FUNCTION sefta_private.distinguished_id_ok(p_id text, p_uid text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(p_uid, '') <> '' AND coalesce(p_id, '') <> '' AND length(p_id) <= 200
     AND p_id ~ '^[0-9]{1,20}_[A-Za-z0-9-]+$' AND split_part(p_id, '_', 2) = p_uid
$$;

-- The caller may keep distinguished students at all: an active manager with a school, or the administrator.
CREATE OR REPLACE FUNCTION sefta_private.distinguished_keeper() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN auth.uid() IS NOT NULL AND (sefta_private.is_super_admin()
    OR (sefta_private.caller_is_active() AND sefta_private.caller_role() = 'manager'
        AND cardinality(sefta_private.caller_school_ids()) > 0));
END
$$;

-- A new entry as its writer sends it (see the rules above).
CREATE OR REPLACE FUNCTION sefta_private.distinguished_entry_ok(p_document_id text, p_data jsonb) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text := auth.uid()::text;
  v_key text;
  v_average numeric;
  v_year numeric;
BEGIN
  IF p_data IS NULL OR jsonb_typeof(p_data) <> 'object' OR NOT sefta_private.distinguished_id_ok(p_document_id, v_uid) THEN
    RETURN false;
  END IF;
  FOR v_key IN SELECT k FROM jsonb_object_keys(p_data) AS k LOOP
    IF v_key NOT IN ('schoolId', 'studentName', 'average', 'graduationYear', 'imageId', 'createdAt', 'createdBy') THEN
      RETURN false;
    END IF;
  END LOOP;
  IF jsonb_typeof(p_data -> 'studentName') IS DISTINCT FROM 'string' OR sefta_private.trim_ws(p_data ->> 'studentName') = ''
     OR length(p_data ->> 'studentName') > 200
     OR jsonb_typeof(p_data -> 'average') IS DISTINCT FROM 'number'
     OR jsonb_typeof(p_data -> 'graduationYear') IS DISTINCT FROM 'number'
     OR p_data ->> 'imageId' IS DISTINCT FROM p_document_id
     OR p_data ->> 'createdBy' IS DISTINCT FROM v_uid
     OR jsonb_typeof(p_data -> 'createdAt') IS DISTINCT FROM 'string' THEN
    RETURN false;
  END IF;
  v_average := (p_data ->> 'average')::numeric;
  v_year := (p_data ->> 'graduationYear')::numeric;
  IF v_average < 0 OR v_average > 100 OR v_year <> trunc(v_year) OR v_year < 2000 OR v_year > 2100 THEN
    RETURN false;
  END IF;
  RETURN EXISTS (SELECT 1 FROM sefta_private.profile_photos p
                  WHERE p.kind = 'distinguished_students' AND p.id = p_document_id AND p.created_by::text = v_uid);
END
$$;

-- Stores (or, for its uploader, replaces) a photo.
CREATE OR REPLACE FUNCTION sefta_private.profile_photo_put(p_kind text, p_id text, p_original bytea, p_original_type text,
                                                           p_profile bytea, p_profile_type text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_owner uuid;
BEGIN
  IF p_kind IS DISTINCT FROM 'distinguished_students' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نوع الصورة غير معروف';
  END IF;
  IF NOT sefta_private.distinguished_keeper() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'رفع صور الطلاب المتميزين من صلاحية مدير المدرسة فقط';
  END IF;
  IF NOT sefta_private.distinguished_id_ok(p_id, auth.uid()::text) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف الصورة غير صالح';
  END IF;
  IF coalesce(octet_length(p_original), 0) = 0 OR coalesce(octet_length(p_profile), 0) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الصورة غير صالحة.';
  END IF;
  IF octet_length(p_original) > 5242880 OR octet_length(p_profile) > 5242880 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حجم الصورة يجب ألا يتجاوز 5MB';
  END IF;
  IF p_original_type NOT IN ('image/jpeg', 'image/png', 'image/webp') OR p_profile_type NOT IN ('image/jpeg', 'image/png', 'image/webp') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نوع الصورة غير مدعوم';
  END IF;
  SELECT p.created_by INTO v_owner FROM sefta_private.profile_photos p WHERE p.kind = p_kind AND p.id = p_id FOR UPDATE;
  IF v_owner IS NOT NULL AND v_owner <> auth.uid() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'الصورة محفوظة لحساب آخر';
  END IF;
  INSERT INTO sefta_private.profile_photos AS p (kind, id, original, original_type, profile, profile_type, created_by)
  VALUES (p_kind, p_id, p_original, p_original_type, p_profile, p_profile_type, auth.uid())
  ON CONFLICT (kind, id) DO UPDATE SET original = EXCLUDED.original, original_type = EXCLUDED.original_type,
    profile = EXCLUDED.profile, profile_type = EXCLUDED.profile_type;
END
$$;

-- Whether the caller reads the photo: its uploader, the administrator, or a reader of an entry that shows it.
CREATE OR REPLACE FUNCTION sefta_private.profile_photo_readable(p_kind text, p_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF auth.uid() IS NULL OR p_kind IS DISTINCT FROM 'distinguished_students' THEN
    RETURN false;
  END IF;
  IF sefta_private.is_super_admin()
     OR EXISTS (SELECT 1 FROM sefta_private.profile_photos p WHERE p.kind = p_kind AND p.id = p_id AND p.created_by = auth.uid()) THEN
    RETURN true;
  END IF;
  RETURN sefta_private.caller_is_active() AND EXISTS (
    SELECT 1 FROM public.sefta_documents d
     WHERE d.collection_path = 'distinguished_students'
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(nullif(d.data ->> 'imageId', ''), d.document_id) = p_id
       AND d.data ->> 'schoolId' = ANY (sefta_private.caller_school_ids()));
END
$$;

-- The photo's "profile" variant (hex, so no line breaks of a base64 encoder reach the reply) and its content type;
-- no row when there is none or the caller may not see it.
CREATE OR REPLACE FUNCTION sefta_private.profile_photo_get(p_kind text, p_id text)
RETURNS TABLE (profile_hex text, profile_type text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.profile_photo_readable(p_kind, p_id) THEN
    RETURN;
  END IF;
  RETURN QUERY SELECT encode(p.profile, 'hex'), p.profile_type FROM sefta_private.profile_photos p WHERE p.kind = p_kind AND p.id = p_id;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.profile_photo_delete(p_kind text, p_id text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_row sefta_private.profile_photos%ROWTYPE;
BEGIN
  IF auth.uid() IS NULL OR p_kind IS DISTINCT FROM 'distinguished_students' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية حذف هذه الصورة';
  END IF;
  SELECT * INTO v_row FROM sefta_private.profile_photos p WHERE p.kind = p_kind AND p.id = p_id FOR UPDATE;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  IF NOT (v_row.created_by = auth.uid() OR sefta_private.is_super_admin() OR sefta_private.caller_manages_school(v_row.school_id)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية حذف هذه الصورة';
  END IF;
  IF EXISTS (SELECT 1 FROM public.sefta_documents d
              WHERE d.collection_path = 'distinguished_students'
                AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                AND coalesce(nullif(d.data ->> 'imageId', ''), d.document_id) = p_id) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الصورة ما زالت معروضة في لوحة المتميزين';
  END IF;
  DELETE FROM sefta_private.profile_photos p WHERE p.kind = p_kind AND p.id = p_id;
  RETURN true;
END
$$;

-- A new entry ties its photo to the entry's school (so the school's managers may remove the photo later).
CREATE OR REPLACE FUNCTION sefta_private.distinguished_link_photo() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  UPDATE sefta_private.profile_photos p SET school_id = NEW.data ->> 'schoolId'
   WHERE p.kind = 'distinguished_students' AND p.id = NEW.data ->> 'imageId';
  RETURN NEW;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.distinguished_id_ok(text, text), sefta_private.distinguished_keeper(),
  sefta_private.distinguished_entry_ok(text, jsonb),
  sefta_private.profile_photo_put(text, text, bytea, text, bytea, text), sefta_private.profile_photo_readable(text, text),
  sefta_private.profile_photo_get(text, text), sefta_private.profile_photo_delete(text, text),
  sefta_private.distinguished_link_photo()
  FROM PUBLIC, anon;
-- The server function runs these as the signed-in caller; the rules call the checks.
GRANT EXECUTE ON FUNCTION sefta_private.distinguished_entry_ok(text, jsonb),
  sefta_private.profile_photo_put(text, text, bytea, text, bytea, text), sefta_private.profile_photo_get(text, text),
  sefta_private.profile_photo_delete(text, text)
  TO authenticated, service_role;

DROP POLICY IF EXISTS sefta_distinguished_read ON public.sefta_documents;
CREATE POLICY sefta_distinguished_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'distinguished_students'
         AND ((SELECT sefta_private.is_super_admin())
              OR ((SELECT sefta_private.caller_is_active())
                  AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[]))));

DROP POLICY IF EXISTS sefta_distinguished_insert ON public.sefta_documents;
CREATE POLICY sefta_distinguished_insert ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'distinguished_students'
              AND (sefta_private.caller_manages_school(data ->> 'schoolId') OR (SELECT sefta_private.is_super_admin()))
              AND sefta_private.distinguished_entry_ok(document_id, data));

DROP POLICY IF EXISTS sefta_distinguished_delete ON public.sefta_documents;
CREATE POLICY sefta_distinguished_delete ON public.sefta_documents AS PERMISSIVE FOR DELETE TO authenticated
  USING (collection_path = 'distinguished_students'
         AND (sefta_private.caller_manages_school(data ->> 'schoolId') OR (SELECT sefta_private.is_super_admin())));

DROP TRIGGER IF EXISTS sefta_distinguished_link_photo ON public.sefta_documents;
CREATE TRIGGER sefta_distinguished_link_photo AFTER INSERT ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'distinguished_students')
  EXECUTE FUNCTION sefta_private.distinguished_link_photo();
