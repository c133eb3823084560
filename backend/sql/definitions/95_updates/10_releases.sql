-- Program releases: one record per platform in system_settings, each naming the newest installer in
-- the public bucket sefta-updates.
--   system_settings/windows_release  the Windows program's release
--   system_settings/linux_release    the Linux program's release (a Windows release on a shared backend
--                                    never reaches a Linux copy, whose installer could never run it)
-- Fields: version ("<n>.<n>.<n>"), downloadUrl, notes, mandatory (boolean), publishedAt.
--
-- write: the system administrator only (the general superAdmin rule; no other policy admits these
--        paths), and only in the shape above (trigger below), so a copy never reads a half-made record;
-- read:  every copy, signed in or not, through sefta_latest_release_v1 (the check runs on the sign-in
--        screen too); signed-in accounts may also read the two records directly.

DROP POLICY IF EXISTS sefta_releases_read ON public.sefta_documents;
CREATE POLICY sefta_releases_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'system_settings' AND path IN ('system_settings/windows_release', 'system_settings/linux_release'));

-- The shape of a release record as written by anyone but the server's own procedures.
CREATE OR REPLACE FUNCTION sefta_private.check_release_record() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
BEGIN
  IF NEW.path NOT IN ('system_settings/windows_release', 'system_settings/linux_release') THEN
    RETURN NEW;
  END IF;
  IF coalesce(NEW.data -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    RETURN NEW;
  END IF;
  IF jsonb_typeof(NEW.data -> 'version') IS DISTINCT FROM 'string'
     OR NOT coalesce((NEW.data ->> 'version') ~ '^[0-9]{1,9}\.[0-9]{1,9}\.[0-9]{1,9}$', false) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'رقم الإصدار يجب أن يكون مثل 1.0.1';
  END IF;
  IF jsonb_typeof(NEW.data -> 'downloadUrl') IS DISTINCT FROM 'string'
     OR NOT coalesce((NEW.data ->> 'downloadUrl') ~ '^https?://[^[:space:]]+$', false)
     OR length(NEW.data ->> 'downloadUrl') > 2048 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عنوان ملف التحديث غير صالح';
  END IF;
  IF jsonb_typeof(NEW.data -> 'mandatory') IS DISTINCT FROM 'boolean' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قيمة التحديث الإجباري غير صالحة';
  END IF;
  IF NEW.data ? 'notes' AND (jsonb_typeof(NEW.data -> 'notes') IS DISTINCT FROM 'string'
                             OR length(NEW.data ->> 'notes') > 20000) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'ملاحظات التحديث غير صالحة';
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.check_release_record() FROM PUBLIC, anon, authenticated;

DROP TRIGGER IF EXISTS sefta_documents_release_shape ON public.sefta_documents;
CREATE TRIGGER sefta_documents_release_shape BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'system_settings')
  EXECUTE FUNCTION sefta_private.check_release_record();

-- The latest release of one platform ("windows" or "linux"): {version, downloadUrl, notes, mandatory,
-- publishedAt}, or null when none is published (or the record was soft-deleted). Anyone may ask.
CREATE OR REPLACE FUNCTION public.sefta_latest_release_v1(p_platform text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
BEGIN
  IF p_platform IS NULL OR p_platform NOT IN ('windows', 'linux') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Invalid platform';
  END IF;
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.path = 'system_settings/' || p_platform || '_release'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_data IS NULL THEN
    RETURN NULL;
  END IF;
  RETURN jsonb_build_object('version', v_data -> 'version', 'downloadUrl', v_data -> 'downloadUrl',
                            'notes', v_data -> 'notes', 'mandatory', v_data -> 'mandatory',
                            'publishedAt', v_data -> 'publishedAt');
END
$$;
REVOKE EXECUTE ON FUNCTION public.sefta_latest_release_v1(text) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_latest_release_v1(text) TO anon, authenticated;
