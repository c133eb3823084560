// The Edge Function sign: makes a signed link to a school file (POST /sign). Its logic is the database procedure public.sefta_file_call_v1.
import { serveFileService } from "../_shared/file_service.ts";

serveFileService("files");
