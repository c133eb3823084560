-- Every call of the school-file service and of the media service, answered here: routes and methods, the caller's
-- sign-in, the checks of names, kinds, sizes and contents, who may upload, read, link and remove what, the storage
-- quotas, the keys and links handed out, and every answer's status, body and headers. The carriers (the local
-- server's file services, a hosted project's Edge Functions `upload`, `file`, `sign` and `media`) only move bytes
-- between the caller and their byte store as an answer tells them, and judge nothing.
--
--   public.sefta_file_call_v1(p_service 'files' | 'media', p_step 'begin' | 'stored', p_request jsonb) -> jsonb
--
-- p_request, filled by the carrier from the HTTP request:
--   method, path    the request's method and its path inside the service: files "/upload", "/file", "/sign",
--                   "/download"; media "/upload", "/delete", "/object/<key>"
--   query           the query parameters (first value of each)
--   body            the body as text, for a POST (the link request)
--   size            the body's byte count: as announced at 'begin' (null when not announced), as received at
--                   'stored'
--   head            at 'stored': the first bytes of the body (up to 16), in hex
--   blobKey         at 'stored': the storage key the bytes were stored under, null when they were not stored
--   base            the carrier's public address of the service (a link or a photo's address starts with it)
--   tokenRefused    true when the caller's token was refused before the database saw it (expired, foreign,
--                   forged, its session ended)
--
-- The answer: {status, body, headers?} to send as it is (body as JSON), unless it carries one of
--   store  {blobKey, maxBytes, failed}  read the body (at most maxBytes; more is sent to 'stored' with its size and
--                                       no blobKey), store it under blobKey (on failure answer `failed`), then ask
--                                       again with step 'stored'; when that answer is no 200 (or never comes),
--                                       remove the stored bytes;
--   serve  {blobKey, missing}           answer status and headers with the stored bytes as the body (`missing`
--                                       when the store has none under that key; no body for HEAD);
--   remove blobKey                      remove those bytes, then send the answer.
-- Runs as the caller: the anonymous role for the public reads (a link, a photo's address), a signed-in user for the
-- rest; the service role and the anonymous key are no user.

CREATE OR REPLACE FUNCTION sefta_private.file_refusal(p_service text, p_status integer, p_message text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT jsonb_build_object('status', p_status,
                            'body', CASE WHEN p_service = 'media' THEN jsonb_build_object('ok', false, 'error', p_message)
                                         ELSE jsonb_build_object('error', p_message) END)
$$;

-- A storage or file key of the services' own form: 128 random bits in hex.
CREATE OR REPLACE FUNCTION sefta_private.file_new_key() RETURNS text
LANGUAGE sql VOLATILE SET search_path = '' AS $$
  SELECT replace(gen_random_uuid()::text, '-', '')
$$;

-- A text percent-encoded as UTF-8, every byte but the letters, digits and "-._~" (for filename*=UTF-8'').
CREATE OR REPLACE FUNCTION sefta_private.percent_encoded(p_text text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(string_agg(CASE WHEN b BETWEEN 48 AND 57 OR b BETWEEN 65 AND 90 OR b BETWEEN 97 AND 122
                                       OR b IN (45, 46, 95, 126) THEN chr(b)
                                  ELSE '%' || upper(lpad(to_hex(b), 2, '0')) END, '' ORDER BY i), '')
    FROM (SELECT i, get_byte(convert_to(p_text, 'UTF8'), i) AS b
            FROM generate_series(0, octet_length(convert_to(p_text, 'UTF8')) - 1) AS i) bytes
$$;

-- A text with a control character (below U+0020, or DEL).
CREATE OR REPLACE FUNCTION sefta_private.file_has_control(p_text text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT p_text ~ '[\x01-\x1f\x7f]'
$$;

-- A new upload ticket for the caller (expired ones go first).
CREATE OR REPLACE FUNCTION sefta_private.file_ticket(p_service text, p_max_bytes bigint, p_failed text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text := sefta_private.file_new_key();
BEGIN
  DELETE FROM sefta_private.file_upload_tickets t WHERE t.created_at < clock_timestamp() - interval '1 hour';
  INSERT INTO sefta_private.file_upload_tickets (blob_key, service, uid) VALUES (v_key, p_service, auth.uid());
  RETURN jsonb_build_object('status', 200, 'store',
                            jsonb_build_object('blobKey', v_key, 'maxBytes', p_max_bytes,
                                               'failed', sefta_private.file_refusal(p_service, 500, p_failed)));
END
$$;

-- Takes the caller's ticket for these stored bytes; false when there is none (another caller's, used, expired).
CREATE OR REPLACE FUNCTION sefta_private.file_take_ticket(p_service text, p_blob_key text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  DELETE FROM sefta_private.file_upload_tickets t
   WHERE t.blob_key = p_blob_key AND t.service = p_service AND t.uid = auth.uid()
     AND t.created_at >= clock_timestamp() - interval '1 hour';
  RETURN FOUND;
END
$$;

-- Whether the call comes from a signed-in user (not the anonymous or the service key, not a refused token).
CREATE OR REPLACE FUNCTION sefta_private.file_caller_signed_in(p_request jsonb) RETURNS boolean
LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT NOT coalesce((p_request ->> 'tokenRefused')::boolean, false) AND auth.uid() IS NOT NULL
     AND coalesce(auth.role(), '') = 'authenticated'
$$;

-- The first step of an admissible upload: the quotas judged on the announced size (when there is one), then the
-- caller's ticket for the bytes.
CREATE OR REPLACE FUNCTION sefta_private.file_upload_begin(p_service text, p_size bigint, p_school_ids text[],
                                                           p_max_bytes bigint, p_failed text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF p_size IS NOT NULL THEN
    PERFORM sefta_private.require_storage_room(p_size, p_school_ids);
  END IF;
  RETURN sefta_private.file_ticket(p_service, p_max_bytes, p_failed);
EXCEPTION WHEN SQLSTATE '53400' THEN   -- a storage quota reached: its message names it
  RETURN sefta_private.file_refusal(p_service, 413, SQLERRM);
END
$$;

-- The answer that serves a stored school file.
CREATE OR REPLACE FUNCTION sefta_private.school_file_served(p_blob_key text, p_name text, p_content_type text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT jsonb_build_object(
    'status', 200,
    'headers', jsonb_build_object(
      'Content-Type', CASE WHEN p_content_type = 'application/pdf' THEN 'application/pdf' ELSE 'application/octet-stream' END,
      'Content-Disposition', CASE WHEN p_content_type = 'application/pdf' THEN 'inline' ELSE 'attachment' END
                             || '; filename*=UTF-8''''' || sefta_private.percent_encoded(p_name),
      'X-Content-Type-Options', 'nosniff',
      'Cache-Control', 'private, no-store'),
    'serve', jsonb_build_object('blobKey', p_blob_key,
                                'missing', sefta_private.file_refusal('files', 404, 'الملف غير موجود')))
$$;

-- ----- school files ---------------------------------------------------------------------------------------------

-- The caller's file behind a key (its storage key, name and type), or the refusal as an answer.
CREATE OR REPLACE FUNCTION sefta_private.school_file_readable(p_key text, OUT o_blob_key text, OUT o_name text,
                                                              OUT o_content_type text, OUT o_refusal jsonb)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF coalesce(p_key, '') = '' OR length(p_key) > 200 THEN
    o_refusal := sefta_private.file_refusal('files', 404, 'الملف غير موجود');
    RETURN;
  END IF;
  BEGIN
    SELECT l.blob_key, l.name, l.content_type INTO o_blob_key, o_name, o_content_type
      FROM sefta_private.school_file_lookup(p_key) l;
    IF NOT FOUND THEN
      o_refusal := sefta_private.file_refusal('files', 404, 'الملف غير موجود');
    END IF;
  EXCEPTION WHEN SQLSTATE 'PT403' THEN
    o_refusal := sefta_private.file_refusal('files', 403, 'لا تملك صلاحية على ملفات هذه المدرسة');
  END;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.school_file_call(p_step text, p_request jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_path text := coalesce(p_request ->> 'path', '');
  v_method text := upper(coalesce(p_request ->> 'method', ''));
  v_query jsonb := coalesce(p_request -> 'query', '{}'::jsonb);
  v_size bigint;
  v_name text;
  v_school text;
  v_kind text;
  v_blob text;
  v_key text;
  v_body jsonb;
  v_file record;
  v_type text;
  v_refusal jsonb;
  v_token text;
  v_answer jsonb;
  c_max constant bigint := 26214400;   -- 25 MiB
  c_size_message constant text := 'حجم الملف يجب أن يكون بين 1 بايت و25 ميغابايت';
BEGIN
  -- A signed link opens without credentials.
  IF v_path = '/download' AND v_method IN ('GET', 'HEAD') THEN
    v_token := coalesce(v_query ->> 'token', '');
    SELECT f.blob_key, f.name, f.content_type INTO v_file
      FROM sefta_private.school_file_links l JOIN sefta_private.school_files f ON f.key = l.file_key
     WHERE v_token <> '' AND l.token_hash = sha256(convert_to(v_token, 'UTF8')) AND l.expires_at > clock_timestamp();
    IF NOT FOUND THEN
      IF v_token <> '' AND EXISTS (SELECT 1 FROM sefta_private.school_file_links l
                                    WHERE l.token_hash = sha256(convert_to(v_token, 'UTF8')) AND l.expires_at > clock_timestamp()) THEN
        RETURN sefta_private.file_refusal('files', 404, 'الملف غير موجود');
      END IF;
      RETURN sefta_private.file_refusal('files', 403, 'الرابط غير صالح أو انتهت صلاحيته');
    END IF;
    RETURN sefta_private.school_file_served(v_file.blob_key, v_file.name, v_file.content_type);
  END IF;
  IF v_path NOT IN ('/upload', '/file', '/sign') THEN
    RETURN sefta_private.file_refusal('files', 404, 'المسار غير موجود');
  END IF;
  IF NOT sefta_private.file_caller_signed_in(p_request) THEN
    RETURN sefta_private.file_refusal('files', 401, 'يجب تسجيل الدخول لاستخدام خدمة الملفات');
  END IF;

  IF v_path = '/upload' THEN
    IF v_method <> 'PUT' THEN
      RETURN sefta_private.file_refusal('files', 405, 'طريقة الطلب غير مدعومة');
    END IF;
    v_size := (p_request ->> 'size')::bigint;
    v_name := sefta_private.trim_ws(coalesce(v_query ->> 'name', ''));
    v_school := sefta_private.trim_ws(coalesce(v_query ->> 'schoolId', ''));
    v_kind := coalesce(v_query ->> 'kind', '');
    IF v_size IS NOT NULL AND (v_size < 1 OR v_size > c_max) THEN
      RETURN sefta_private.file_refusal('files', CASE WHEN v_size < 1 THEN 400 ELSE 413 END, c_size_message);
    END IF;
    IF v_kind NOT IN ('lesson', 'plan', 'resultTemplate') THEN
      RETURN sefta_private.file_refusal('files', 400, 'نوع الملف غير معروف');
    END IF;
    IF v_name = '' OR length(v_name) > 255 OR sefta_private.file_has_control(v_name) THEN
      RETURN sefta_private.file_refusal('files', 400, 'اسم الملف غير صالح');
    END IF;
    IF v_school = '' OR length(v_school) > 200 OR sefta_private.file_has_control(v_school) THEN
      RETURN sefta_private.file_refusal('files', 400, 'رقم المدرسة غير صالح');
    END IF;
    IF NOT sefta_private.school_file_may_upload(v_school, v_kind) THEN
      RETURN sefta_private.file_refusal('files', 403, 'لا تملك صلاحية رفع ملفات لهذه المدرسة');
    END IF;
    IF p_step = 'begin' THEN
      RETURN sefta_private.file_upload_begin('files', v_size, ARRAY[v_school], c_max, 'تعذر حفظ الملف');
    END IF;
    -- Stored: the bytes as received.
    v_blob := p_request ->> 'blobKey';
    IF v_size IS NULL OR v_blob IS NULL THEN
      RETURN sefta_private.file_refusal('files', 400, c_size_message);
    END IF;
    IF NOT sefta_private.file_take_ticket('files', v_blob) THEN
      RETURN sefta_private.file_refusal('files', 409, 'انتهت مهلة رفع الملف، أعد المحاولة');
    END IF;
    v_key := sefta_private.file_new_key();
    BEGIN
      -- Served as a PDF only when it is one; anything else is served as plain bytes to download.
      v_answer := sefta_private.school_file_register(
        v_key, v_school, v_kind, v_name,
        CASE WHEN coalesce(p_request ->> 'head', '') LIKE '255044462d%' THEN 'application/pdf' ELSE 'application/octet-stream' END,
        v_size, v_blob);
    EXCEPTION
      WHEN SQLSTATE 'PT403' THEN
        RETURN sefta_private.file_refusal('files', 403, 'لا تملك صلاحية رفع ملفات لهذه المدرسة');
      WHEN SQLSTATE '53400' THEN
        RETURN sefta_private.file_refusal('files', 413, SQLERRM);
    END;
    RETURN jsonb_build_object('status', 200, 'body', v_answer);
  END IF;

  IF v_path = '/file' THEN
    IF v_method NOT IN ('GET', 'HEAD') THEN
      RETURN sefta_private.file_refusal('files', 405, 'طريقة الطلب غير مدعومة');
    END IF;
    SELECT r.o_blob_key, r.o_name, r.o_content_type, r.o_refusal INTO v_blob, v_name, v_type, v_refusal
      FROM sefta_private.school_file_readable(sefta_private.trim_ws(coalesce(v_query ->> 'key', ''))) r;
    IF v_refusal IS NOT NULL THEN
      RETURN v_refusal;
    END IF;
    RETURN sefta_private.school_file_served(v_blob, v_name, v_type);
  END IF;

  -- /sign
  IF v_method <> 'POST' THEN
    RETURN sefta_private.file_refusal('files', 405, 'طريقة الطلب غير مدعومة');
  END IF;
  BEGIN
    v_body := (p_request ->> 'body')::jsonb;
  EXCEPTION WHEN others THEN
    v_body := NULL;
  END;
  IF jsonb_typeof(v_body) IS DISTINCT FROM 'object' OR jsonb_typeof(v_body -> 'key') IS DISTINCT FROM 'string' THEN
    RETURN sefta_private.file_refusal('files', 400, 'مفتاح الملف مطلوب');
  END IF;
  v_key := sefta_private.trim_ws(v_body ->> 'key');
  SELECT r.o_refusal INTO v_refusal FROM sefta_private.school_file_readable(v_key) r;
  IF v_refusal IS NOT NULL THEN
    RETURN v_refusal;
  END IF;
  -- The link's token: 244 random bits; only its hash is kept. Links of 15 minutes; ended ones go.
  v_token := sefta_private.file_new_key() || sefta_private.file_new_key();
  DELETE FROM sefta_private.school_file_links l WHERE l.expires_at < clock_timestamp() - interval '1 day';
  INSERT INTO sefta_private.school_file_links (token_hash, file_key, expires_at)
  VALUES (sha256(convert_to(v_token, 'UTF8')), v_key, clock_timestamp() + interval '15 minutes');
  RETURN jsonb_build_object('status', 200, 'body', jsonb_build_object(
    'url', coalesce(p_request ->> 'base', '') || '/download?token=' || v_token, 'expiresIn', 900));
END
$$;

-- ----- media ----------------------------------------------------------------------------------------------------

-- The image type of a body's first bytes (hex) and the extension of its key; none for anything else.
CREATE OR REPLACE FUNCTION sefta_private.media_sniffed(p_head text, OUT o_type text, OUT o_extension text)
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  h text := lower(coalesce(p_head, ''));
BEGIN
  IF h LIKE '89504e470d0a1a0a%' THEN o_type := 'image/png'; o_extension := 'png';
  ELSIF h LIKE 'ffd8ff%' THEN o_type := 'image/jpeg'; o_extension := 'jpg';
  ELSIF h LIKE '52494646%' AND substr(h, 17, 8) = '57454250' THEN o_type := 'image/webp'; o_extension := 'webp';
  ELSIF h LIKE '474946383761%' OR h LIKE '474946383961%' THEN o_type := 'image/gif'; o_extension := 'gif';
  ELSIF h LIKE '424d%' THEN o_type := 'image/bmp'; o_extension := 'bmp';
  ELSIF h LIKE '49492a00%' OR h LIKE '4d4d002a%' THEN o_type := 'image/tiff'; o_extension := 'tif';
  END IF;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.media_call(p_step text, p_request jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_path text := coalesce(p_request ->> 'path', '');
  v_method text := upper(coalesce(p_request ->> 'method', ''));
  v_query jsonb := coalesce(p_request -> 'query', '{}'::jsonb);
  v_size bigint;
  v_blob text;
  v_key text;
  v_type text;
  v_extension text;
  v_object record;
  c_max constant bigint := 20971520;   -- 20 MiB
BEGIN
  -- A photo's public address.
  IF v_path LIKE '/object/%' AND v_method IN ('GET', 'HEAD') THEN
    v_key := substr(v_path, 9);
    IF v_key !~ '^[0-9a-f]{32}\.(png|jpg|webp|gif|bmp|tif)$' THEN
      RETURN sefta_private.file_refusal('media', 404, 'الصورة غير موجودة');
    END IF;
    SELECT m.blob_key, m.content_type INTO v_object FROM sefta_private.media_objects m WHERE m.key = v_key;
    IF NOT FOUND THEN
      RETURN sefta_private.file_refusal('media', 404, 'الصورة غير موجودة');
    END IF;
    RETURN jsonb_build_object(
      'status', 200,
      'headers', jsonb_build_object('Content-Type', v_object.content_type,
                                    'Cache-Control', 'public, max-age=31536000, immutable',
                                    'X-Content-Type-Options', 'nosniff'),
      'serve', jsonb_build_object('blobKey', v_object.blob_key,
                                  'missing', sefta_private.file_refusal('media', 404, 'الصورة غير موجودة')));
  END IF;
  IF v_path NOT IN ('/upload', '/delete') THEN
    RETURN sefta_private.file_refusal('media', 404, 'المسار غير موجود');
  END IF;
  IF NOT sefta_private.file_caller_signed_in(p_request) THEN
    RETURN sefta_private.file_refusal('media', 401, 'يجب تسجيل الدخول لاستخدام خدمة الصور');
  END IF;

  IF v_path = '/upload' THEN
    IF v_method <> 'PUT' THEN
      RETURN sefta_private.file_refusal('media', 405, 'طريقة الطلب غير مدعومة');
    END IF;
    v_size := (p_request ->> 'size')::bigint;
    IF v_size IS NOT NULL AND v_size < 1 THEN
      RETURN sefta_private.file_refusal('media', 400, 'الصورة فارغة');
    END IF;
    IF v_size IS NOT NULL AND v_size > c_max THEN
      RETURN sefta_private.file_refusal('media', 413, 'حجم الصورة يتجاوز 20 ميغابايت');
    END IF;
    IF p_step = 'begin' THEN
      IF NOT sefta_private.media_may_upload() THEN
        RETURN sefta_private.file_refusal('media', 403, 'لا تملك صلاحية رفع الصور');
      END IF;
      RETURN sefta_private.file_upload_begin('media', v_size, sefta_private.caller_school_ids(), c_max, 'تعذر حفظ الصورة');
    END IF;
    v_blob := p_request ->> 'blobKey';
    IF v_size IS NULL OR v_blob IS NULL THEN
      RETURN sefta_private.file_refusal('media', 400, 'الصورة فارغة');
    END IF;
    SELECT s.o_type, s.o_extension INTO v_type, v_extension FROM sefta_private.media_sniffed(p_request ->> 'head') s;
    IF v_type IS NULL THEN
      RETURN sefta_private.file_refusal('media', 415, 'الملف ليس صورة مدعومة');
    END IF;
    IF NOT sefta_private.file_take_ticket('media', v_blob) THEN
      RETURN sefta_private.file_refusal('media', 409, 'انتهت مهلة رفع الصورة، أعد المحاولة');
    END IF;
    v_key := sefta_private.file_new_key() || '.' || v_extension;
    BEGIN
      PERFORM sefta_private.media_register(v_key, v_type, v_size, v_blob);
    EXCEPTION
      WHEN SQLSTATE 'PT403' THEN
        RETURN sefta_private.file_refusal('media', 403, 'لا تملك صلاحية رفع الصور');
      WHEN SQLSTATE '53400' THEN
        RETURN sefta_private.file_refusal('media', 413, SQLERRM);
    END;
    RETURN jsonb_build_object('status', 200, 'body', jsonb_build_object(
      'ok', true, 'key', v_key, 'url', coalesce(p_request ->> 'base', '') || '/object/' || v_key,
      'contentType', v_type, 'size', v_size));
  END IF;

  -- /delete
  IF v_method <> 'DELETE' THEN
    RETURN sefta_private.file_refusal('media', 405, 'طريقة الطلب غير مدعومة');
  END IF;
  v_key := sefta_private.trim_ws(coalesce(v_query ->> 'key', ''));
  IF v_key = '' THEN
    RETURN sefta_private.file_refusal('media', 400, 'مفتاح الصورة مطلوب');
  END IF;
  BEGIN
    v_blob := sefta_private.media_delete(v_key);
  EXCEPTION WHEN SQLSTATE 'PT403' THEN
    RETURN sefta_private.file_refusal('media', 403, 'لا تملك صلاحية حذف هذه الصورة');
  END;
  IF v_blob IS NULL THEN
    RETURN sefta_private.file_refusal('media', 404, 'الصورة غير موجودة');
  END IF;
  RETURN jsonb_build_object('status', 200, 'body', jsonb_build_object('ok', true), 'remove', v_blob);
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_file_call_v1(p_service text, p_step text, p_request jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF p_step NOT IN ('begin', 'stored') OR jsonb_typeof(p_request) IS DISTINCT FROM 'object' THEN
    RETURN sefta_private.file_refusal(p_service, 400, 'طلب غير صالح');
  END IF;
  IF p_service = 'files' THEN
    RETURN sefta_private.school_file_call(p_step, p_request);
  ELSIF p_service = 'media' THEN
    RETURN sefta_private.media_call(p_step, p_request);
  END IF;
  RETURN sefta_private.file_refusal('files', 404, 'المسار غير موجود');
EXCEPTION
  -- A field of the wrong type (a size that is no number): the carrier's fault, answered as a bad request.
  WHEN invalid_text_representation OR numeric_value_out_of_range THEN
    RETURN sefta_private.file_refusal(p_service, 400, 'طلب غير صالح');
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.file_refusal(text, integer, text), sefta_private.file_new_key(),
  sefta_private.percent_encoded(text), sefta_private.file_has_control(text),
  sefta_private.file_ticket(text, bigint, text), sefta_private.file_take_ticket(text, text),
  sefta_private.file_caller_signed_in(jsonb), sefta_private.file_upload_begin(text, bigint, text[], bigint, text),
  sefta_private.school_file_served(text, text, text), sefta_private.school_file_readable(text),
  sefta_private.school_file_call(text, jsonb), sefta_private.media_sniffed(text), sefta_private.media_call(text, jsonb)
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_file_call_v1(text, text, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.sefta_file_call_v1(text, text, jsonb) TO anon, authenticated, service_role;
